/*
 * Turns numbers, phone digits and UTC timestamps into series of short texts, each of which must
 * match a prompt that can be prepared beforehand. Larger units are built from smaller ones, so the
 * same few words cover every count up to 999999. The functions keep no state apart from the
 * constant word tables, though the spoken time depends on the host's time zone.
 */
#include "tools/answering_machine/spoken_words.h"

#include <cstdio>
#include <ctime>

namespace corvane::tools::am {

namespace {

const char* const kSmall[] = {"zero",    "one",     "two",       "three",    "four",     "five",    "six",
                              "seven",   "eight",   "nine",      "ten",      "eleven",   "twelve",  "thirteen",
                              "fourteen", "fifteen", "sixteen",  "seventeen", "eighteen", "nineteen"};
const char* const kTens[] = {"", "", "twenty", "thirty", "forty", "fifty", "sixty", "seventy", "eighty", "ninety"};
const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Needs n from 0 to 99, since n indexes the tables directly. Below 20 each number has its own
// word; 42 gives "forty", "two", and 40 just "forty".
void Below100(long n, Words& out) {
  if (n < 20) {
    out.push_back(kSmall[n]);
    return;
  }
  out.push_back(kTens[n / 10]);
  if (n % 10) out.push_back(kSmall[n % 10]);
}

// Needs n from 0 to 999. 300 stops after "hundred", because Below100 would add "zero".
void Below1000(long n, Words& out) {
  if (n >= 100) {
    out.push_back(kSmall[n / 100]);
    out.push_back("hundred");
    if (n % 100 == 0) return;
  }
  Below100(n % 100, out);
}

}  // namespace

Words NumberWords(long n) {
  // 1000000 reads as "one" and six times "zero".
  if (n < 0 || n > 999999) return DigitWords(std::to_string(n));
  Words out;
  // 12005 becomes "twelve", "thousand", "five"; 12000 ends at "thousand".
  if (n >= 1000) {
    Below1000(n / 1000, out);
    out.push_back("thousand");
    if (n % 1000 == 0) return out;
  }
  Below1000(n % 1000, out);
  return out;
}

Words DigitWords(const std::string& number) {
  Words out;
  bool any = false;
  for (char c : number) {
    if (c >= '0' && c <= '9') {
      out.push_back(kSmall[c - '0']);
      any = true;
    } else if (c == '+' && out.empty()) {
      out.push_back("plus");
    }
  }
  // A lone "+" is no number, so it is dropped and CallerWords can test for empty.
  if (!any) out.clear();
  return out;
}

Words CountWords(long n, const std::string& one, const std::string& many) {
  Words out = n == 0 ? Words{"no"} : NumberWords(n);
  out.push_back(n == 1 ? one : many);
  return out;
}

Words WhenWords(const std::string& isoUtc) {
  std::tm t{};
  char z = 0;
  if (std::sscanf(isoUtc.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour, &t.tm_min,
                  &t.tm_sec, &z) != 7 ||
      z != 'Z' || t.tm_mon < 1 || t.tm_mon > 12)
    return {};
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  // timegm takes the fields as UTC where mktime would take them as local time; localtime_r then
  // makes the one shift to local time.
  const std::time_t when = ::timegm(&t);
  std::tm local{};
  if (when == static_cast<std::time_t>(-1) || !::localtime_r(&when, &local)) return {};
  Words out{kMonths[local.tm_mon]};
  Below100(local.tm_mday, out);
  out.push_back("at");
  // Hour 0 reads as twelve a m, 12 as twelve p m and 17 as five p m.
  const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
  Below100(hour12, out);
  // 17:05 reads "five", "oh", "five"; on the full hour the minutes are left out.
  if (local.tm_min > 0 && local.tm_min < 10) out.push_back("oh");
  if (local.tm_min > 0) Below100(local.tm_min, out);
  out.push_back(local.tm_hour < 12 ? "a m" : "p m");
  return out;
}

Words CallerWords(const std::string& number) {
  Words digits = DigitWords(number);
  Words out{"from"};
  if (digits.empty()) out.push_back("an unknown caller");
  out.insert(out.end(), digits.begin(), digits.end());
  return out;
}

// A word added to the functions above belongs here too. The nouns handed to CountWords are the
// caller's own and are not in this list.
Words NumberAndTimeVocabulary() {
  Words out(std::begin(kSmall), std::end(kSmall));
  for (int i = 2; i < 10; ++i) out.push_back(kTens[i]);
  out.insert(out.end(), std::begin(kMonths), std::end(kMonths));
  for (const char* w : {"hundred", "thousand", "plus", "no", "at", "oh", "a m", "p m", "from", "an unknown caller"})
    out.push_back(w);
  return out;
}

}  // namespace corvane::tools::am
