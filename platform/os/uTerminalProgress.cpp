/*
 * Draws a text bar on standard error, rewriting one line in place. SetMax forgets the shown
 * percentage, so the next SetPosition under a positive maximum draws afresh.
 */
#include "uTerminalProgress.h"

#include <unistd.h>

#include <cstdio>

TTerminalProgress::TTerminalProgress() : FEnabled(::isatty(STDERR_FILENO) == 1) {}

void TTerminalProgress::SetMax(int max) {
  FMax = max;
  FShownPercent = -1;
}

void TTerminalProgress::SetPosition(int position) {
  FPosition = position;
  if (!FEnabled || FMax <= 0) return;
  // The long long product keeps 100 times a large position from overflowing an int.
  int percent = static_cast<int>(100LL * FPosition / FMax);
  if (percent != FShownPercent || !FShown) Draw();
}

void TTerminalProgress::Draw() {
  int percent = FMax > 0 ? static_cast<int>(100LL * FPosition / FMax) : 0;
  const int width = 40;
  // At 50 percent, 20 of the 40 places are filled.
  int filled = percent * width / 100;
  std::string bar(static_cast<size_t>(filled), '#');
  bar.append(static_cast<size_t>(width - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%% (%d/%d)", bar.c_str(), percent, FPosition, FMax);
  std::fflush(stderr);
  FShown = true;
  FShownPercent = percent;
}

void TTerminalProgress::Clear() {
  if (!FEnabled || !FShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  FShown = false;
}

void TTerminalProgress::Finish() {
  Clear();
}
