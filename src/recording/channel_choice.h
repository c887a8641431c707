#pragma once
// Which channel of a recording brimlock-scan analyses (--channel first|mix|N).
#include <cstdint>
#include <optional>
#include <string>

struct ChannelChoice {
    bool mix = false;         // the mean of every channel, summed in channel order
    std::uint32_t index = 0;  // otherwise this channel, 0 = the first
};

// "first", "mix" or a channel number N from 1 (the first) up; nullopt for anything else.
std::optional<ChannelChoice> ParseChannelChoice(const std::string& text);
