/*
 * Turns each --tune text into a grid axis. The name before '=' is looked up among the number rows
 * of the parameter table, and the threshold row is refused. The comma-separated values are then
 * parsed one by one, each checked for being a whole number, within the row's range and not
 * repeated. ParseGrid feeds every text to AddGridAxis against the same grid, so a parameter named
 * in two texts is caught too, and the first failure stops with its message.
 */
#include "tuning/grid_option.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "workflow/parameter_table.h"

namespace {

// The number row whose option is "--" + name; null when none.
const ParameterDescriptor* RowNamed(const std::string& name) {
    for (const ParameterDescriptor& row : ParameterTable()) {
        // The length check keeps option + 2 inside the string, so an option of two characters or
        // fewer never matches.
        if (row.number != nullptr && row.option != nullptr && std::strlen(row.option) > 2 &&
            name == row.option + 2) {
            return &row;
        }
    }
    return nullptr;
}

std::string Names() {
    std::string names;
    for (const ParameterDescriptor& row : ParameterTable()) {
        // The threshold row is left out of the listed names because AddGridAxis refuses it as an
        // axis.
        if (row.number == nullptr || row.option == nullptr || row.id == ParameterId::Threshold) {
            continue;
        }
        names += (names.empty() ? "" : ", ") + std::string(row.option + 2);
    }
    return names;
}

}  // namespace

bool AddGridAxis(const std::string& text, ParameterGrid* grid, std::string* error) {
    auto fail = [&](const std::string& cause) {
        *error = "--tune " + text + ": " + cause;
        return false;
    };
    const std::size_t eq = text.find('=');
    if (eq == std::string::npos) return fail("expected NAME=V1,V2,...");
    const std::string name = text.substr(0, eq);
    const ParameterDescriptor* row = RowNamed(name);
    if (row == nullptr) return fail("no parameter is named " + name + " (" + Names() + ")");
    if (row->id == ParameterId::Threshold) {
        return fail("the threshold is swept at every point; give other parameters");
    }
    for (const GridAxis& axis : grid->axes) {
        if (axis.id == row->id) return fail(name + " is given twice");
    }
    GridAxis axis{row->id, name, row->number, {}};
    const std::string list = text.substr(eq + 1);
    std::size_t from = 0;
    for (;;) {
        // With no comma left, find returns npos and min clamps it to the list's size, so the last
        // item runs to the end. An empty list yields one empty item, which fails.
        const std::size_t comma = std::min(list.find(',', from), list.size());
        const std::string item = list.substr(from, comma - from);
        std::int32_t value = 0;
        const auto [end, ec] = std::from_chars(item.data(), item.data() + item.size(), value);
        // from_chars takes a leading minus but no plus sign or spaces, and an end short of the
        // item's end catches trailing text such as "12x".
        if (item.empty() || ec != std::errc() || end != item.data() + item.size()) {
            return fail("\"" + item + "\" is not a whole number");
        }
        if (value < row->minimum || value > row->maximum) {
            return fail(item + " is out of range for " + name + " (" + row->allowed + ")");
        }
        if (std::find(axis.values.begin(), axis.values.end(), value) != axis.values.end()) {
            return fail(item + " is given twice");
        }
        axis.values.push_back(value);
        if (comma == list.size()) break;
        from = comma + 1;
    }
    grid->axes.push_back(std::move(axis));
    return true;
}

bool ParseGrid(const std::vector<std::string>& texts, ParameterGrid* grid, std::string* error) {
    for (const std::string& text : texts) {
        if (!AddGridAxis(text, grid, error)) return false;
    }
    return true;
}
