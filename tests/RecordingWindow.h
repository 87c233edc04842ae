#pragma once
// A window for engine tests: answers the search's questions from plain
// fields and records everything the search does to it, in order.

#include <functional>
#include <string>
#include <vector>

#include "SearchWindow.h"

class TRecordingWindow : public TSearchWindow {
public:
  bool Grep = false;
  std::string Text;
  bool Abort = false;
  bool Close = false;
  // Runs inside every ProcessMessages, as a user's click would.
  std::function<void()> OnProcessMessages;

  std::vector<std::string> Hits;
  std::vector<std::string> Captions;
  std::string Status;
  int EventCalls = 0;
  int AbortReads = 0;
  // "hit", "status" and "events" in the order they happened.
  std::vector<std::string> Calls;

  bool GrepChecked() override { return Grep; }
  std::string TextToFind() override { return Text; }
  bool AbortRequested() override {
    ++AbortReads;
    return Abort;
  }
  void AddHit(const std::string& FullPath) override {
    Hits.push_back(FullPath);
    Calls.push_back("hit");
  }
  bool CloseRequested() override { return Close; }
  int HitCount() override { return static_cast<int>(Hits.size()); }
  void SetStatusText(const std::string& NewText) override {
    Status = NewText;
    Calls.push_back("status");
  }
  void SetCaption(const std::string& NewText) override { Captions.push_back(NewText); }
  void ProcessMessages() override {
    ++EventCalls;
    Calls.push_back("events");
    if (OnProcessMessages) OnProcessMessages();
  }
};
