/*
 * Turns the --channel text into a ChannelChoice: the words first and mix, or a one-based channel
 * number stored zero-based.
 */
#include "recording/channel_choice.h"

#include <string_view>

#include "base/leading_integer.h"

std::optional<ChannelChoice> ParseChannelChoice(const std::string& text) {
    if (text == "first") return ChannelChoice{};
    if (text == "mix") return ChannelChoice{true, 0};
    const LeadingInteger parsed = ReadLeadingInteger(std::string_view(text));
    // A leading non-digit such as "+3" fails even if the reader takes it; "0" fails, "3" gives
    // index 2.
    if (!parsed.hasDigits || parsed.saturated || parsed.end != text.size() || parsed.value < 1 ||
        text[0] < '0' || text[0] > '9') {
        return std::nullopt;
    }
    return ChannelChoice{false, static_cast<std::uint32_t>(parsed.value - 1)};
}
