#pragma once
// A progress bar on standard error while it is a terminal, for unattended runs.
// Redraws only when the shown percentage changes; Clear() removes the bar
// before another line is written.

#include <string>

class TTerminalProgress {
 public:
  TTerminalProgress();
  bool Enabled() const { return FEnabled; }
  void SetMax(int max);
  void SetPosition(int position);
  // Erases the bar (before a status line is printed); the next update redraws it.
  void Clear();
  void Finish();

 private:
  void Draw();
  bool FEnabled;
  bool FShown = false;
  int FMax = 0;
  int FPosition = 0;
  int FShownPercent = -1;
};
