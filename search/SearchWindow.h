#pragma once
// The window as the folder search sees it. The engine reaches the window only
// through these calls, so it runs with no widgets at all: the main window
// implements them, and so do the headless harness and the tests.

#include <string>

class TSearchWindow {
public:
  virtual ~TSearchWindow() = default;

  // State the search reads afresh for every file it examines.
  virtual bool GrepChecked() = 0;          // the "Grep" check box
  virtual std::string TextToFind() = 0;    // the text box, as raw bytes
  virtual bool AbortRequested() = 0;       // the window's abort flag

  // Appends one full path to the visible hit list and returns nothing;
  // HitCount is that list's item count.
  virtual void AddHit(const std::string& FullPath) = 0;
  virtual int HitCount() = 0;

  virtual void SetStatusText(const std::string& Text) = 0;
  virtual void SetCaption(const std::string& Text) = 0;

  // Lets the window handle its pending events. The window decides how much
  // work that really is; the engine calls it after every hit, before every
  // content test, and at least every 50 ms of a walk without hits.
  virtual void ProcessMessages() = 0;
};
