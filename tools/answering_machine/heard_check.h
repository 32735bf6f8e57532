// Telling what the far end heard: where a stretch of known audio (a prompt,
// a message) lies in what it received, by normalised correlation, and
// whether an announcement was heard prompt by prompt.
#pragma once

#include <cstdint>
#include <vector>

#include "tools/answering_machine/prompt_cache.h"
#include "tools/answering_machine/spoken_words.h"

namespace corvane::tools::am {

using Samples = std::vector<std::int16_t>;

// Correlation of `length` samples of `needle` from `from` with `hay` at
// `at`; what `hay` lacks counts as silence.
double Correlation(const Samples& hay, long at, const Samples& needle, long from, long length);

struct Match {
  long at = -1;
  double correlation = 0;
};

// Where in `hay`, starting between `from` and `to`, `length` samples of
// `needle` (from `needleFrom`; -1: to its end) are best found.
Match Find(const Samples& hay, const Samples& needle, long from, long to, long needleFrom = 0, long length = -1);

// How well `heard` holds the announcement of `words`, begun about `from`
// (up to half a second later): the worst correlation of its prompts, each
// at its place. 0 when it is not found at all.
double Announced(PromptCache& prompts, const Samples& heard, long from, const Words& words);

}  // namespace corvane::tools::am
