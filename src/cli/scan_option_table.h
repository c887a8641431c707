#pragma once
// brimlock-scan's options, one row each: its name, its value's name, where --help lists
// it, its help text, and how its value is taken into ScanOptions. The detector's
// parameters come first, made from the rows of ParameterTable() that name an option;
// the parser and --help both go through this table, so a new option is one row.
#include <optional>
#include <span>
#include <string>

struct ScanOptions;
struct ParameterDescriptor;

// Where --help lists an option.
enum class ScanOptionGroup {
    Parameters,  // the detector's numbers, with their defaults
    Inputs,
    Outputs,
    Tuning,  // scoring against annotations
};

struct ScanOptionRow;

// Takes an option's value (empty for an option without one) into *o; the one-line
// error message when the value does not fit, else nullopt.
using ScanOptionApply = std::optional<std::string> (*)(const ScanOptionRow& row,
                                                       const std::string& value, ScanOptions& o);

struct ScanOptionRow {
    const char* name = nullptr;       // "--csv"; "-" is standard input as a recording
    const char* alias = nullptr;      // another name for it ("-h"), or null
    const char* valueName = nullptr;  // its value in --help ("FILE"); null: no value
    ScanOptionGroup group = ScanOptionGroup::Inputs;
    // The rest of its --help line; each '\n' starts a continuation line.
    const char* help = nullptr;
    // A second form of the value with help of its own (--shard auto), or null.
    const char* otherValueName = nullptr;
    const char* otherHelp = nullptr;
    // What a missing value is called: "--csv needs a file". emptyIsMissing: an empty
    // value counts as missing.
    std::string needs{};
    bool emptyIsMissing = false;
    ScanOptionApply apply = nullptr;
    const ParameterDescriptor* parameter = nullptr;  // the detector parameter it sets, or null
};

// Every option: the detector parameters in ParameterTable() order, then the rest in
// the order --help lists them within each group.
std::span<const ScanOptionRow> ScanOptionTable();

// The row whose name or alias is `name`; null when there is none.
const ScanOptionRow* FindScanOption(const std::string& name);
