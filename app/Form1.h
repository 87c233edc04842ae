#pragma once
// The main window: where the user names the folder, the masks and the
// options, starts and aborts a search, and sees the hits, their count and
// the elapsed time.

#include "AppServices.h"
#include "FileManager.h"
#include "FileOpener.h"
#include "SearchWindow.h"
#include "UnreadFiles.h"

#include <QElapsedTimer>
#include <QPersistentModelIndex>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class TBrowseFolder;
class TCanvasLabel;
class TGradientCaption;
class THitListModel;
class TThreadTimer;
struct TResultLists;

class TForm1 : public QWidget, private TSearchWindow {
  Q_OBJECT

public:
  // The fixed product title the window shows while idle.
  static const QString AppTitle;

  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  QLabel* const Label1;
  QLineEdit* const edFolder;
  QPushButton* const Button2;
  QLabel* const Label2;
  QComboBox* const cbMask;
  QCheckBox* const CheckBox1;
  QLabel* const Label3;
  QCheckBox* const CheckBox2;
  QLineEdit* const Edit1;
  QLabel* const lblNumberFound;
  QListView* const ListBox1;
  TCanvasLabel* const Label4;
  QPushButton* const Button1;
  QPushButton* const Button3;
  TThreadTimer* const Timer1;
  TBrowseFolder* const BrowseFolder1;
  TGradientCaption* const RxGradientCaption1;
  THitListModel* const ListBox1Items;

  // How a hit, or its folder, is opened; tests put a recorder here.
  std::function<void(const TOpenRequest&)> OpenFile = OpenWithDesktop;
  // The desktop entry that opens folders; tests name one here.
  std::function<QString()> FolderHandler = DefaultFolderHandler;

  // Puts the folder Path into the folder box. The box shows it as text; a
  // search uses Path's own bytes (a name need not be valid text) until the
  // user edits the box. Typed text is read as a shell and a file manager
  // write folders: "~/src", "file:///usr/include" (FolderText.h).
  void SetFolder(const std::string& Path);

  void FormCreate();
  void Button1Click();   // Search
  void Button2Click();   // "..." browse for the start folder
  void Button3Click();   // Abort
  void CheckBox2Click(); // Grep on or off
  void ListBox1DblClick();
  // The menu of the selected hit (Open, Open Containing Folder, Copy Path,
  // Copy Name) at At, in global coordinates; nothing without a selected hit.
  void ListBox1ContextPopup(const QPoint& At);
  void Timer1Timer(QObject* Sender);  // runs on the timer's own thread

  void SearchFolder(const std::string& Folder, const std::string& Masks, bool Recurse);

  bool Searching() const { return FResults != nullptr; }
  int ElapsedSeconds() const { return iElapsed; }

protected:
  void closeEvent(QCloseEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void SetUpControls();
  void SetUpFolderBox();
  bool FolderBoxDragEvent(QEvent* Event);
  bool FolderOfferKeyPress(QEvent* Event);
  void SetTabOrder();
  void NameControlsForScreenReaders();

  void RunSearchCommand();
  void ReturnToIdle();
  void ShowEveryHit();
  void StopSearchState();
  void ShowIdleButtons();
  void SetNumberFound(const QString& Text);
  void ShowFoundCount();
  void ShowPendingSearchState();
  void ProcessAllMessages();
  void ShowElapsed();
  // A message that needs no answer once the window is closing: nobody is
  // there to give one, so it is then left out. Errors that end a search are
  // reported all the same.
  void Say(const QString& Text, TMessageKind Kind = TMessageKind::mkPlain);

  std::string FolderToSearch() const;

  int SelectedHit() const;
  void SelectHitOnFocus(Qt::FocusReason Reason);
  void ParkHitCursor();
  void RestoreHitCursor();
  void CopySelectedPath();
  void ShowContainingFolder(const std::string& Path);
  bool HitListKeyPress(const QKeyEvent& Key);
  bool HitListMouseEvent(QEvent* Event);
  void ShowHitMenuAtSelection();
  void DragHit(int Row);

  // TSearchWindow: the search reaches the window only through these.
  bool GrepChecked() override;
  std::string TextToFind() override;
  bool AbortRequested() override;
  bool CloseRequested() override;
  void AddHit(const std::string& FullPath) override;
  int HitCount() override;
  void SetStatusText(const std::string& Text) override;
  void SetCaption(const std::string& Text) override;
  void ProcessMessages() override;

  std::atomic<bool> bAbort{false};   // written on the UI thread only
  std::atomic<bool> bTiming{false};  // written on the UI thread, read by Timer1's thread
  std::atomic<int> iElapsed{0};      // zeroed on the UI thread, counted up by Timer1's thread

  std::unique_ptr<TResultLists> FResults;  // exists exactly while a search runs
  // The bytes of the folder SetFolder put into the box, until the user
  // edits it.
  std::optional<std::string> FFolderPath;
  // Files the last search could not read for the content test, and
  // folders it could not open for want of descriptors; told after its
  // completion message.
  TUnreadFiles FUnread;
  // Once the user closes the window during a search, the messages that only
  // inform close by themselves, so the search can finish unattended; error
  // reports that end a search still show.
  bool FCloseRequested = false;
  // The list's current row while the focus is in another control.
  QPersistentModelIndex FParkedHitCursor;
  // Where the left button went down on a hit, and which: a drag starts from there.
  QPoint FDragStart;
  int FDragRow = -1;
  // The search reports status and caption far more often than a person can
  // read them; the latest of each is shown when events are processed.
  std::optional<std::string> FPendingStatus;
  std::optional<std::string> FPendingCaption;
  QElapsedTimer FSinceEvents;
};
