// Numbers, counts, times and callers' numbers as a series of short prompt
// texts ("two", "new messages"), each of them one cached prompt file.
#pragma once

#include <string>
#include <vector>

namespace corvane::tools::am {

using Words = std::vector<std::string>;

// 0 to 999999 as words: 23 -> {"twenty", "three"}, 105 -> {"one", "hundred",
// "five"}. Larger numbers are read digit by digit.
Words NumberWords(long n);

// Each digit of a caller's number one by one; "+" is read, other marks
// are skipped. Empty when the text holds no digit.
Words DigitWords(const std::string& number);

// {"one", "new message"} or {"two", "new messages"}; 0 reads "no".
Words CountWords(long n, const std::string& one, const std::string& many);

// When a message came, from its UTC time "2026-12-23T17:05:12Z", in the
// host's local time: {"December", "twenty", "three", "at", "five", "oh",
// "five", "p m"}. Empty for a time that does not read.
Words WhenWords(const std::string& isoUtc);

// Who called: {"from", "five", "five", ...} or {"from", "an unknown caller"}.
Words CallerWords(const std::string& number);

// Every text the functions above can give.
Words NumberAndTimeVocabulary();

}  // namespace corvane::tools::am
