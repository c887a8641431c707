#pragma once
// Test material in any format libsndfile writes, made from a sound file.
#include <string>

// Writes the sound file at from again as to, in libsndfile's format (SF_FORMAT_...),
// keeping its rate and channels; integer samples go through as left-justified 32-bit
// values, so a lossless target holds exactly the source's samples. False when this
// build of libsndfile cannot write that format or a read or write fails.
bool RewriteSoundFile(const std::string& from, const std::string& to, int format);
