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
  // The user closed the window: the search runs to its end as usual, but
  // one that waits on a read that does not answer ends there.
  virtual bool CloseRequested() { return false; }

  // Appends one full path to the visible hit list and returns nothing;
  // HitCount is that list's item count.
  virtual void AddHit(const std::string& FullPath) = 0;
  virtual int HitCount() = 0;

  virtual void SetStatusText(const std::string& Text) = 0;
  virtual void SetCaption(const std::string& Text) = 0;

  // Offers the window a moment to handle its pending events. The engine
  // calls it at fixed points of its work (after every hit, before every
  // content test, on entering every subfolder, every few hundred entries,
  // between blocks of a file and chunks of a listing), a few milliseconds
  // apart at most on a local disk; the window alone decides, by its own
  // clock, when handling its events is due, so this must be cheap when it
  // is not.
  virtual void ProcessMessages() = 0;
};

// The status text for Count hits: "<Count> files found." (no singular form:
// "1 files found."). The second form writes it into Text, which allocates
// nothing once Text has grown.
std::string FoundText(int Count);
void FormatFoundText(int Count, std::string& Text);
