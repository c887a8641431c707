#pragma once
// A reference given twice would be looked for twice in the same pass, and every event
// it finds reported twice. Refused before anything is scanned.
#include <optional>
#include <string>
#include <vector>

// The message for the first reference of `paths` that repeats an earlier one, by the
// same text or as the same file (device and inode, through links and other spellings);
// nullopt when all differ. A path that cannot be looked at is compared by its text
// only (loading it says what is wrong with it).
std::optional<std::string> DuplicateReference(const std::vector<std::string>& paths);
