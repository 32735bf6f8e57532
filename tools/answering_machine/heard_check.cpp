/*
 * Finds known audio in a recording by sliding it along and scoring each position with a normalised
 * correlation, which loudness does not change. Announced locates the first prompt this way, then
 * scores each prompt at the place the lengths before it dictate.
 */
#include "tools/answering_machine/heard_check.h"

#include <algorithm>
#include <cmath>

namespace corvane::tools::am {

double Correlation(const Samples& hay, long at, const Samples& needle, long from, long length) {
  double ab = 0, aa = 0, bb = 0;
  for (long i = 0; i < length; ++i) {
    // Not bounds-checked, unlike `hay`: from + length must stay within `needle`.
    const double a = needle[static_cast<std::size_t>(from + i)];
    const long j = at + i;
    const double b = j >= 0 && j < static_cast<long>(hay.size()) ? hay[static_cast<std::size_t>(j)] : 0.0;
    ab += a * b;
    aa += a * a;
    bb += b * b;
  }
  // Pure silence on either side would divide by zero, so it scores 0.
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

Match Find(const Samples& hay, const Samples& needle, long from, long to, long needleFrom, long length) {
  if (length < 0) length = static_cast<long>(needle.size()) - needleFrom;
  Match best;
  for (long at = std::max(0L, from); at <= to && at + length <= static_cast<long>(hay.size()); ++at) {
    const double c = Correlation(hay, at, needle, needleFrom, length);
    // Only a score above 0 counts, and the earliest of equals wins.
    if (c > best.correlation) best = {at, c};
  }
  return best;
}

double Announced(PromptCache& prompts, const Samples& heard, long from, const Words& words) {
  constexpr long kGap = 400;  // as PromptCache::Compose puts between prompts
  if (words.empty()) return 0;
  const Samples first = prompts.Compose({words[0]}, "", {}, nullptr);
  const Match start = Find(heard, first, from - 800, from + 4000);
  if (start.at < 0) return 0;
  double worst = 1;
  long at = start.at;
  for (const std::string& w : words) {
    const Samples one = prompts.Compose({w}, "", {}, nullptr);
    worst = std::min(worst, Correlation(heard, at, one, 0, static_cast<long>(one.size())));
    // A first prompt of 3000 samples found at 1000 puts the second at 4400.
    at += static_cast<long>(one.size()) + kGap;
  }
  return worst;
}

}  // namespace corvane::tools::am
