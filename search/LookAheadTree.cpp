#include "LookAheadTree.h"

#include <fcntl.h>

#include <utility>

TAheadTree::TAheadTree(const TWalkRules& Rules, TAheadBudget& Budget,
                       std::condition_variable& Work)
    : FRules(Rules), FBudget(Budget), FWork(Work) {}

// ---- the helpers' side

bool TAheadTree::FindTask(TTask* Claimed) {
  if (!FHanded.empty()) {
    if (Claimed) {
      Claimed->Job = std::move(FHanded.front());
      FHanded.pop_front();
    }
    return true;
  }
  for (auto Folder = FPath.rbegin(); Folder != FPath.rend(); ++Folder)
    if (FindIn(**Folder, Claimed)) return true;
  return false;
}

// The first piece of work in Node, in the walk's order: its tests, then
// each subfolder claimed with everything below it, then the next subfolder
// to claim. Work with nothing left goes on the way.
bool TAheadTree::FindIn(TNode& Node, TTask* Claimed) {
  if ((Node.TestsBelow == 0 || !FBudget.MayBeginTest()) &&
      (Node.FoldersBelow == 0 || !FBudget.MayClaimFolder()))
    return false;
  if (Node.HasTests && FBudget.MayBeginTest()) {
    if (!Claimed) return true;
    if (std::optional<TTask> Task = ClaimTest(Node)) {
      *Claimed = std::move(*Task);
      return true;
    }
    EndTests(Node);
  }
  for (const std::shared_ptr<TNode>& Child : Node.Children)
    if (FindIn(*Child, Claimed)) return true;
  if (Node.HasFolders && FBudget.MayClaimFolder()) {
    if (!Claimed) return true;
    if (std::optional<TTask> Task = ClaimFolder(Node)) {
      *Claimed = std::move(*Task);
      return true;
    }
    CloseFolders(Node);
  }
  return false;
}

std::optional<TAheadTree::TTask> TAheadTree::ClaimTest(TNode& Node) {
  const std::optional<TDirEntry> Entry = FRules.NextMatch(*Node.Listing, Node.TestPlace);
  if (!Entry) return std::nullopt;
  auto Job = std::make_shared<TJob>();
  Job->Match = Node.Matches++;
  Job->Name = Entry->Name;
  Job->Type = Entry->Type;
  Job->Dir = Node.Dir;
  Node.Jobs.push_back(Job);
  ++FBudget.Jobs;
  ++FBudget.Descriptors;
  return TTask{nullptr, std::move(Job), Node.shared_from_this(), Node.ParentDir};
}

std::optional<TAheadTree::TTask> TAheadTree::ClaimFolder(TNode& Node) {
  const std::optional<TDirEntry> Sub = TWalkRules::NextSubfolder(
      *Node.Listing, Node.FolderPlace, [](const TDirEntry&) { return true; });
  if (!Sub) return std::nullopt;
  auto Child = std::make_shared<TNode>();
  Child->Name = Sub->Name;
  Child->Type = Sub->Type;
  Child->From = Sub->Name.data();
  Child->ParentDir = Node.Dir;
  Child->Parent = &Node;
  Child->Bytes = ChunkBytes;
  FBudget.ListingBytes += ChunkBytes;
  Node.Children.push_back(Child);
  ++FBudget.Folders;
  ++FBudget.Reading;
  ++FBudget.Descriptors;
  return TTask{std::move(Child), nullptr, Node.shared_from_this(), Node.ParentDir};
}

void TAheadTree::Share(TNode& Node, TFileHandle Dir, const TStamp& Stamp,
                       std::shared_ptr<const TDirectoryListing> Listing, bool WithTests) {
  Node.Listing = std::move(Listing);
  Node.Dir = Counted(std::move(Dir));
  Node.Stamp = Stamp;
  SetState(Node, TNode::nsRead);
  FBudget.ListingBytes = FBudget.ListingBytes - Node.Bytes + Node.Listing->Size();
  Node.Bytes = Node.Listing->Size();
  OfferWork(Node, WithTests, Node.Listing->begin());
}

void TAheadTree::Forget(TNode& Parent, const TNode& Node) {
  std::erase_if(Parent.Children, [&](const auto& Child) { return Child.get() == &Node; });
}

void TAheadTree::Misplaced(TTask& Task) {
  EndTests(*Task.In);
  CloseFolders(*Task.In);
  --FBudget.Descriptors;  // the task's reservation
  if (Task.Folder) {
    LeaveToWalk(*Task.Folder);
  } else {
    Task.Job->State = TJob::jsStopped;
    Task.Job->Dir.reset();
  }
}

// ---- the walk's side

TAheadTree::TNode* TAheadTree::WalkFolder() const {
  return !FPath.empty() && FPathBase + FPath.size() == FWalkDepth ? FPath.back().get() : nullptr;
}

std::shared_ptr<TAheadTree::TNode> TAheadTree::Claimed(const char* From) {
  TNode* Parent = WalkFolder();
  if (!Parent) return nullptr;
  CloseTests(*Parent);
  while (!Parent->Children.empty() && Parent->Children.front()->From != From) {
    Drop(*Parent->Children.front());
    Parent->Children.pop_front();
  }
  if (Parent->Children.empty()) {
    // Not claimed: the helpers pass it, and whatever comes before it.
    if (Parent->HasFolders) {
      const TDirectoryListing::TIterator End = Parent->Listing->end();
      TDirectoryListing::TIterator& Place = Parent->FolderPlace;
      while (Place != End && Place.Name() != From) ++Place;
      if (Place != End) ++Place;
    }
    return nullptr;
  }
  std::shared_ptr<TNode> Node = std::move(Parent->Children.front());
  Parent->Children.pop_front();
  return Node;
}

void TAheadTree::Take(std::shared_ptr<TNode> Node) {
  SetState(*Node, TNode::nsTaken);
  ReleaseIfIdle(*Node);
  FPath.push_back(std::move(Node));
  ++FWalkDepth;
  // There is room ahead again.
  FWork.notify_one();
}

void TAheadTree::Seed(std::vector<TLookAhead::TPathFolder> Path) {
  FPathBase = FWalkDepth - Path.size();
  for (TLookAhead::TPathFolder& Folder : Path) {
    auto Node = std::make_shared<TNode>();
    Node->State = TNode::nsTaken;
    Node->Parent = FPath.empty() ? nullptr : FPath.back().get();
    Node->Listing = std::move(Folder.Listing);
    if (Folder.Dir.IsOpen() && Folder.Next && FBudget.MayOpen()) {
      ++FBudget.Descriptors;
      Node->Dir = Counted(std::move(Folder.Dir));
      TDirectoryListing::TIterator Next = Node->Listing->begin();
      while (Next.Name() != Folder.Next) ++Next;
      OfferWork(*Node, false, Next);
    }
    FPath.push_back(std::move(Node));
  }
}

std::shared_ptr<TAheadTree::TNode> TAheadTree::Register(
    const TStamp& Stamp, int Dir, std::shared_ptr<const TDirectoryListing> Listing,
    bool WithTests) {
  if (!WalkFolder()) {
    for (const std::shared_ptr<TNode>& Node : FPath) Drop(*Node);
    FPath.clear();
    FPathBase = FWalkDepth;
  }
  auto Node = std::make_shared<TNode>();
  Node->State = TNode::nsTaken;
  Node->Parent = WalkFolder();
  Node->Stamp = Stamp;
  Node->Listing = std::move(Listing);
  if (FBudget.MayOpen()) {
    // A descriptor of its own for openat alone: the walk's may close first.
    TFileHandle Own(fcntl(Dir, F_DUPFD_CLOEXEC, 0));
    if (Own.IsOpen()) {
      ++FBudget.Descriptors;
      Node->Dir = Counted(std::move(Own));
      OfferWork(*Node, WithTests, Node->Listing->begin());
    }
  }
  FPath.push_back(Node);
  ++FWalkDepth;
  return Node;
}

void TAheadTree::Leave() {
  if (WalkFolder()) {
    Drop(*FPath.back());
    FPath.pop_back();
  }
  --FWalkDepth;
}

std::shared_ptr<TAheadTree::TJob> TAheadTree::TakeJob(std::size_t Match) {
  TNode* Node = WalkFolder();
  if (!Node) return nullptr;
  while (!Node->Jobs.empty() && Node->Jobs.front()->Match < Match) {
    Node->Jobs.pop_front();
    --FBudget.Jobs;
  }
  if (Node->Jobs.empty() || Node->Jobs.front()->Match != Match) {
    // Not begun: it is the walk's, and no helper begins it now.
    while (Node->HasTests && Node->Matches <= Match &&
           FRules.NextMatch(*Node->Listing, Node->TestPlace))
      ++Node->Matches;
    return nullptr;
  }
  std::shared_ptr<TJob> Job = std::move(Node->Jobs.front());
  Node->Jobs.pop_front();
  --FBudget.Jobs;
  return Job;
}

std::shared_ptr<TAheadTree::TJob> TAheadTree::Hand(TOpenedFile File) {
  auto Job = std::make_shared<TJob>();
  Job->File = std::move(File);
  Job->ForTheWalk = true;
  ++FBudget.Descriptors;
  FHanded.push_back(Job);
  FWork.notify_one();
  return Job;
}

void TAheadTree::StopTests() {
  for (const std::shared_ptr<TNode>& Folder : FPath)
    ForEachNode(*Folder, [&](TNode& Node) { CloseTests(Node); });
}

void TAheadTree::ReleaseHeld() {
  for (const std::shared_ptr<TNode>& Folder : FPath)
    ForEachNode(*Folder, [&](TNode& Node) {
      EndTests(Node);
      CloseFolders(Node);
      Node.Dir.reset();
    });
}

TAheadTree::TNode* TAheadTree::Approached(const char* From) const {
  TNode* Parent = WalkFolder();
  if (!Parent) return nullptr;
  for (const std::shared_ptr<TNode>& Child : Parent->Children)
    if (Child->From == From) return Child.get();
  return nullptr;
}

TFileHandle TAheadTree::HandOver(TNode& Node) {
  if (Node.HasTests || Node.HasFolders || Node.Dir.use_count() > 1)
    return TFileHandle(fcntl(Node.Dir->Get(), F_DUPFD_CLOEXEC, 0));
  TFileHandle Own = std::move(*Node.Dir);
  Node.Dir.reset();
  return Own;
}

void TAheadTree::Clear() {
  for (const std::shared_ptr<TNode>& Node : FPath) Drop(*Node);
  FPath.clear();
  for (const std::shared_ptr<TJob>& Job : FHanded) {
    Job->File.File.Close();
    --FBudget.Descriptors;
  }
  FHanded.clear();
}

void TAheadTree::Drop(TNode& Node) {
  for (const std::shared_ptr<TNode>& Child : Node.Children) Drop(*Child);
  Node.Children.clear();
  CloseTests(Node);
  CloseFolders(Node);
  SetState(Node, TNode::nsDropped);
  // Kept for the walk, had it come; one being read keeps its parent's.
  Node.Dir.reset();
  Node.Listing.reset();
  Node.Parent = nullptr;
}

// ---- the work of one folder

void TAheadTree::OfferWork(TNode& Node, bool WithTests, TDirectoryListing::TIterator FolderPlace) {
  if (!Node.Dir) return;
  Node.TestPlace = {0, Node.Listing->begin()};
  Node.FolderPlace = FolderPlace;
  SetWork(Node, WithTests, FRules.Recurse());
  if (Node.HasFolders) FWork.notify_one();
  if (Node.HasTests) FWork.notify_one();
  ReleaseIfIdle(Node);
}

template <class TVisit>
void TAheadTree::ForEachNode(TNode& Node, TVisit&& Visit) {
  Visit(Node);
  for (const std::shared_ptr<TNode>& Child : Node.Children) ForEachNode(*Child, Visit);
}

// Node has tests to begin or not, subfolders to claim or not; the folders
// above it count them.
void TAheadTree::SetWork(TNode& Node, bool Tests, bool Folders) {
  const auto Change = [](bool Before, bool After) {
    return static_cast<std::size_t>(After) - static_cast<std::size_t>(Before);
  };
  const std::size_t MoreTests = Change(Node.HasTests, Tests);
  const std::size_t MoreFolders = Change(Node.HasFolders, Folders);
  if (MoreTests == 0 && MoreFolders == 0) return;
  Node.HasTests = Tests;
  Node.HasFolders = Folders;
  for (TNode* Above = &Node; Above; Above = Above->Parent) {
    Above->TestsBelow += MoreTests;
    Above->FoldersBelow += MoreFolders;
  }
}

// Every test of Node has begun.
void TAheadTree::EndTests(TNode& Node) {
  SetWork(Node, false, Node.HasFolders);
  ReleaseIfIdle(Node);
}

// The walk's file pass in Node is over: tests begun and not taken are
// dropped, and none is begun any more.
void TAheadTree::CloseTests(TNode& Node) {
  EndTests(Node);
  FBudget.Jobs -= Node.Jobs.size();
  Node.Jobs.clear();
}

void TAheadTree::CloseFolders(TNode& Node) {
  SetWork(Node, Node.HasTests, false);
  ReleaseIfIdle(Node);
}

// A folder with no work left to give closes (for good once the tests that
// use it end), unless it waits for the walk to take it over; one being read
// still needs its parent's.
void TAheadTree::ReleaseIfIdle(TNode& Node) {
  if (Node.HasTests || Node.HasFolders || Node.State == TNode::nsReading) return;
  if (Node.State != TNode::nsRead) Node.Dir.reset();
  Node.ParentDir.reset();
}

// Node goes into State, and the counts of the folders ahead follow: a
// folder being read or read is ahead until it goes into any other state.
void TAheadTree::SetState(TNode& Node, TNode::TState State) {
  const auto IsAhead = [](TNode::TState Of) {
    return Of == TNode::nsReading || Of == TNode::nsRead;
  };
  if (Node.State == TNode::nsReading) --FBudget.Reading;
  if (IsAhead(Node.State) && !IsAhead(State)) {
    --FBudget.Folders;
    FBudget.ListingBytes -= std::exchange(Node.Bytes, 0);
  }
  Node.State = State;
}

// A folder's descriptor, shared by its node, its tests and its subfolders
// being opened; its reservation in the budget is let go when the last of
// them lets go of it.
std::shared_ptr<TFileHandle> TAheadTree::Counted(TFileHandle Dir) {
  return std::shared_ptr<TFileHandle>(new TFileHandle(std::move(Dir)),
                                      [&Budget = FBudget](TFileHandle* Handle) {
                                        delete Handle;
                                        --Budget.Descriptors;
                                      });
}
