// The toolkit's side of the dialogs: QFileDialog (not the desktop's native one, so that our
// panes fit into it), QColorDialog, QFontDialog and QMessageBox.
#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFocusEvent>
#include <QFontDialog>
#include <QGridLayout>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <exception>
#include <functional>

#include "platform/forms/DialogsInternal.h"
#include "platform/forms/FormsInternal.h"
#include "platform/forms/FormsTesting.h"
#include "platform/rtl/SysUtils.h"

// QtGui's entry to its shortcut map for a key pressed in a window, as a key from the keyboard
// reaches it (the toolkit's own test library drives shortcuts through it).
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject* o, ulong timestamp, int k, Qt::KeyboardModifiers mods,
                                               const QString& text, bool autorep, ushort count);

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The parts of the toolkit's file dialog that its own code names: the name box, the type box and
// the box of folders above the list.
QLineEdit* NameBox(const QWidget* Dialog) {
  return Dialog ? Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
}
QComboBox* TypeBox(const QWidget* Dialog) {
  return Dialog ? Dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")) : nullptr;
}
QComboBox* FolderBox(const QWidget* Dialog) {
  return Dialog ? Dialog->findChild<QComboBox*>(QStringLiteral("lookInCombo")) : nullptr;
}
// The file dialog that shows (for the test host), nullptr when none.
QFileDialog* ShownFileDialog() { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()); }

// The window a dialog belongs to: the top-level window of Wnd, else the active one.
QWidget* ParentWidget(HWND wnd) {
  if (TWindowData* w = wnd ? WindowData(wnd) : nullptr)
    if (w->Native)
      if (auto* widget = static_cast<QWidget*>(w->Native->Widget())) return widget->window();
  return QApplication::activeWindow();
}

// A toolkit dialog's window as the dialog's open state.
class TWidgetSession : public TCommonDialog::TSession {
 public:
  explicit TWidgetSession(QWidget* w) : w_(w) {}
  TRect Bounds() const override {
    const QRect r = w_->frameGeometry();
    return Rect(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
  }
  void MoveTo(int32_t X, int32_t Y) override { w_->move(X, Y); }

 private:
  QWidget* w_;
};

// Opens the dialog on the session for the scope; OnShow at the start, OnClose at the end.
class TShowingScope {
 public:
  TShowingScope(TCommonDialog* dialog, TCommonDialog::TSession* session) : dialog_(dialog) {
    TDialogAccess::SetOpen(dialog, session);
    try {
      TDialogAccess::Show(dialog);
    } catch (...) {
      TDialogAccess::SetOpen(dialog, nullptr);
      throw;
    }
  }
  ~TShowingScope() {
    RunWrapped([this] { TDialogAccess::Close(dialog_); });
    TDialogAccess::SetOpen(dialog_, nullptr);
  }
  TShowingScope(const TShowingScope&) = delete;
  TShowingScope& operator=(const TShowingScope&) = delete;

 private:
  TCommonDialog* dialog_;
};

QColor ToQColor(TColor c) {
  const auto rgb = static_cast<uint32_t>(ColorToRGB(c));
  return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF);
}

TColor FromQColor(const QColor& c) {
  return static_cast<TColor>(RGB(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                                 static_cast<uint8_t>(c.blue())));
}

// ---- File dialog

class TQtFileDialog final : public QFileDialog {
 public:
  TQtFileDialog(TOpenDialog* owner, QWidget* parent) : QFileDialog(parent), owner_(owner) {}
  std::vector<std::string> Result;

  // OK: the names are checked (and confirmed) by the dialog; a refusal keeps it open.
  void accept() override {
    const QStringList selected = selectedFiles();
    if (selected.size() == 1 && QFileInfo(selected.front()).isDir()) {
      QFileDialog::accept();  // enters the folder
      return;
    }
    std::vector<std::string> names;
    for (const QString& s : selected) names.push_back(s.toStdString());
    std::vector<std::string> full;
    RunWrapped([&] { full = TFileDialogSession::Confirm(owner_, names, directory().absolutePath().toStdString()); });
    if (full.empty()) return;  // stays open
    Result = std::move(full);
    QFileDialog::accept();
  }

 private:
  TOpenDialog* owner_;
};

class TQtFileSession : public TFileDialogSession {
 public:
  TQtFileSession(TQtFileDialog* d, QStringList filters) : d_(d), filters_(std::move(filters)) {}
  TRect Bounds() const override { return TWidgetSession(d_).Bounds(); }
  void MoveTo(int32_t X, int32_t Y) override { d_->move(X, Y); }
  std::string NameText() const override {
    QLineEdit* edit = NameBox(d_);
    return edit ? edit->text().toStdString() : std::string();
  }
  void SetNameText(const std::string& Text) override {
    if (QLineEdit* edit = NameBox(d_)) edit->setText(Q(Text));
  }
  std::string Folder() const override { return d_->directory().absolutePath().toStdString(); }
  int32_t FilterIndex() const override {
    // The entry's place in the box: its text is the description alone, which two entries may share.
    QComboBox* box = TypeBox(d_);
    const int i = box ? box->currentIndex() : -1;
    return i < 0 || i >= filters_.size() ? 1 : i + 1;
  }
  bool SideBarShown() const override {
    auto* side = SideBar(d_);
    return side && side->isVisibleTo(d_);
  }
  bool DetailsShown() const override { return d_->viewMode() == QFileDialog::Detail; }

  // The toolkit dialog's list of places.
  static QWidget* SideBar(QFileDialog* d) { return d->findChild<QWidget*>(QStringLiteral("sidebar")); }

 private:
  TQtFileDialog* d_;
  QStringList filters_;
};

// The size the user last gave a file dialog: the next one opens at least that large.
QSize& UserFileDialogSize() {
  static QSize size;
  return size;
}

// A pane host inside the dialog: its window moves into a cell of the dialog's layout for the
// dialog's life and follows the cell's size.
class TPaneSlot : public QObject {
 public:
  TPaneSlot(QFileDialog& dialog, TCustomForm* host, bool right) : host_(host), right_(right) {
    auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
    if (!host || !grid) return;
    RunWrapped([&] { host->HandleNeeded(); });
    widget_ = static_cast<QWidget*>(host->NativeWidget());
    if (!widget_) return;
    cell_ = new QWidget(&dialog);  // owned by the dialog
    // As wide (right) or as high (bottom) as asked; the dialog's extra room goes to its own
    // controls.
    if (right) {
      cell_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
      grid->addWidget(cell_, 0, grid->columnCount(), grid->rowCount(), 1);
    } else {
      cell_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
      grid->addWidget(cell_, grid->rowCount(), 0, 1, grid->columnCount());
    }
    Fit();
    widget_->setParent(cell_, Qt::Widget);
    // Screen positions inside the pane (the mouse's, ClientToScreen, hints) are the cell's.
    if (TWindowData* w = WindowData(host->Handle())) {
      w->EmbeddedOrigin = [cell = QPointer<QWidget>(cell_)] {
        const QPoint g = cell ? cell->mapToGlobal(QPoint(0, 0)) : QPoint();
        return TPoint(g.x(), g.y());
      };
      // The pane's keys that its controls leave go to the dialog as the toolkit's own: Tab moves
      // on through the dialog's controls, Enter presses its accepting button, Esc cancels it.
      w->EmbeddedKey = [this, dialog = QPointer<QDialog>(&dialog)](uint16_t Key, bool Forward) {
        if (!dialog) return false;
        if (Key == VK_ESCAPE) {
          dialog->reject();
        } else if (Key == VK_RETURN) {
          if (auto* box = dialog->findChild<QDialogButtonBox*>())
            for (QAbstractButton* b : box->buttons())
              if (box->buttonRole(b) == QDialogButtonBox::AcceptRole && b->isEnabled() && b->isVisible()) {
                b->click();
                break;
              }
        } else {
          // The next (previous) control of the dialog's tab chain after the pane takes the focus.
          QWidget* next = widget_;
          for (int i = 0; i < 10000; ++i) {
            next = Forward ? next->nextInFocusChain() : next->previousInFocusChain();
            if (!next || next == widget_) break;
            if (next->window() == dialog && next->isVisibleTo(dialog) && next->isEnabled() &&
                (next->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !next->focusProxy()) {
              next->setFocus(Forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
              break;
            }
          }
          // Where the toolkit moves its focus without telling (its window not active), the
          // pane's control loses the focus all the same.
          if (dialog->focusWidget() != widget_) FocusLeft();
        }
        return true;
      };
    }
    cell_->installEventFilter(this);
    widget_->installEventFilter(this);
    RunWrapped([&] { host->SetVisible(true); });
  }
  ~TPaneSlot() override {
    if (!widget_ || !cell_) return;
    cell_->removeEventFilter(this);
    widget_->removeEventFilter(this);
    if (TWindowData* w = host_->HandleAllocated() ? WindowData(host_->Handle()) : nullptr) {
      w->EmbeddedOrigin = nullptr;
      w->EmbeddedKey = nullptr;
    }
    widget_->hide();
    widget_->setParent(nullptr, Qt::Window | Qt::FramelessWindowHint);
  }
  TPaneSlot(const TPaneSlot&) = delete;
  TPaneSlot& operator=(const TPaneSlot&) = delete;

  // The toolkit's focus left the pane: none of its controls keeps ours.
  void FocusLeft() {
    RunWrapped([&] {
      if (PaneHasFocus()) ::SetFocus(nullptr);
    });
  }
  // The toolkit's focus came into the pane: its active control (else its first) takes ours.
  void FocusCame() {
    RunWrapped([&] {
      if (PaneHasFocus()) return;
      TWinControl* c = host_->ActiveControl();
      if (!c) c = host_->FindNextControl(nullptr, true, true, false);
      if (c && c->CanFocus()) c->SetFocus();
    });
  }
  bool PaneHasFocus() const {
    const HWND focus = GetFocus();
    return focus && (focus == host_->Handle() || IsChild(host_->Handle(), focus));
  }

  // The cell's least size: the host's width (right) or height (bottom), and whatever least size
  // the pane gave its host once laid out.
  void Fit() {
    if (!cell_) return;
    const TSizeConstraints* least = host_->Constraints();
    const int32_t width = right_ ? std::max(host_->Width(), least->MinWidth()) : least->MinWidth();
    const int32_t height = right_ ? least->MinHeight() : std::max(host_->Height(), least->MinHeight());
    cell_->setMinimumSize(std::max(cell_->minimumWidth(), width), std::max(cell_->minimumHeight(), height));
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == cell_ && event->type() == QEvent::Resize) {
      const QSize size = cell_->size();
      RunWrapped([&] { host_->SetBounds(0, 0, size.width(), size.height()); });
    }
    if (watched == widget_ && (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut)) {
      // The toolkit moved the focus into the pane (Tab from the dialog's controls) or out of it
      // (Tab, a click on the dialog's controls): the pane's control has it, or none of ours, as
      // a dialog's control gains and loses it. A pop-up of ours or the dialog's activation
      // changes nothing here.
      const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
        event->type() == QEvent::FocusIn ? FocusCame() : FocusLeft();
    }
    return false;
  }

 private:
  TCustomForm* host_;
  bool right_;
  QPointer<QWidget> widget_;
  QPointer<QWidget> cell_;
};

// The name box's completion list closes on a press outside it and, on this desktop, keeps the
// press and drops the release after it: a click on Open or a pane button while the list showed
// did nothing. Both go on to what lies under the pointer in the dialog, as on the classic
// desktop.
class TPressThrough : public QObject {
 public:
  TPressThrough(QWidget& Dialog, QWidget* Popup) : dialog_(Dialog), popup_(Popup) {
    if (popup_) popup_->installEventFilter(this);  // ahead of the completer's own filter
  }
  ~TPressThrough() override {
    if (popup_) popup_->removeEventFilter(this);
    if (watching_) qApp->removeEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == popup_ && Event->type() == QEvent::MouseButtonPress)
      return PressOutside(static_cast<QMouseEvent*>(Event));
    // The release as the desktop delivers it, to a window, before the toolkit drops it.
    if (watching_ && Watched->isWindowType() && Event->type() == QEvent::MouseButtonRelease) {
      qApp->removeEventFilter(this);
      watching_ = false;
      if (pressed_) Resend(pressed_, static_cast<QMouseEvent*>(Event));
      pressed_ = nullptr;
      return true;
    }
    return false;
  }

 private:
  bool PressOutside(QMouseEvent* Press) {
    const QPointF global = Press->globalPosition();
    if (popup_->rect().contains(popup_->mapFromGlobal(global).toPoint())) return false;
    popup_->hide();
    QWidget* target = dialog_.childAt(dialog_.mapFromGlobal(global).toPoint());
    if (target && target->isEnabled() && !watching_) {
      Resend(target, Press);
      pressed_ = target;
      qApp->installEventFilter(this);
      watching_ = true;
    }
    return true;
  }
  static void Resend(QWidget* Target, QMouseEvent* Event) {
    const QPointF global = Event->globalPosition();
    const QPointF local = Target->mapFromGlobal(global);
    QMouseEvent again(Event->type(), local, local, global, Event->button(), Event->buttons(), Event->modifiers());
    QCoreApplication::sendEvent(Target, &again);
  }

  QWidget& dialog_;
  QPointer<QWidget> popup_;
  QPointer<QWidget> pressed_;
  bool watching_ = false;  // for the release of the press sent on
};

// Plays scripted answers into a toolkit dialog from inside its modal loop, as a user would; an
// error ends the dialog and is raised again once the loop is left.
class TAnswerPlayer {
 public:
  TAnswerPlayer(QDialog& dialog, std::function<void(TDialogAnswer&)> play) : dialog_(dialog), play_(std::move(play)) {}
  void Start() {
    if (ScriptDrivesToolkit()) Schedule();
  }
  void Rethrow() {
    if (error_) std::rethrow_exception(error_);
  }

 private:
  void Schedule() {
    QTimer::singleShot(0, &dialog_, [this] { Step(); });
  }
  void Step() {
    if (!dialog_.isVisible()) {
      Schedule();
      return;
    }
    try {
      TDialogAnswer a = NextScriptAnswer(kind_, title_);
      if (a.WhileOpen) a.WhileOpen(open_);
      // Ended by what WhileOpen did (a key, a click): the answer has nothing left to play.
      if (!dialog_.isVisible()) return;
      play_(a);
    } catch (...) {
      error_ = std::current_exception();
      dialog_.reject();
      return;
    }
    if (dialog_.isVisible()) Schedule();  // still open: the next answer goes on
  }

 public:
  std::string kind_, title_;
  TCommonDialog* open_ = nullptr;

 private:
  QDialog& dialog_;
  std::function<void(TDialogAnswer&)> play_;
  std::exception_ptr error_;
};

// Shows a colour or font dialog modally as Dialog (scripted answers played into it); true when
// accepted. An error of the answers is raised once the loop is left.
bool RunCommonDialog(QDialog& dlg, TAnswerPlayer& player, const char* kind, TCommonDialog* Dialog,
                     TWidgetSession& session) {
  player.kind_ = kind;
  player.open_ = Dialog;
  bool accepted;
  {
    TShowingScope showing(Dialog, &session);
    player.Start();
    accepted = dlg.exec() == QDialog::Accepted;
  }
  player.Rethrow();
  return accepted;
}

// A font from the font dialog's fields; sizes up to 0 give the default 8 points.
QFont MakeQFont(const std::string& Name, int32_t Size, TFontStyles Style) {
  QFont font(Q(Name));
  font.setPointSize(Size > 0 ? Size : 8);
  font.setBold(Style.Contains(fsBold));
  font.setItalic(Style.Contains(fsItalic));
  font.setUnderline(Style.Contains(fsUnderline));
  font.setStrikeOut(Style.Contains(fsStrikeOut));
  return font;
}

}  // namespace

bool ToolkitAvailable() {
  auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
  return app && app->thread() == QThread::currentThread();
}

bool ToolkitOnScreen() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int32_t ToolkitMessageBox(HWND Wnd, const std::string& Text, const std::string& Caption, UINT Icon,
                          const std::vector<int32_t>& Buttons, int32_t DefaultId, int32_t EscapeId) {
  struct TButtonText {
    int32_t id;
    const char* text;
    QMessageBox::ButtonRole role;
  };
  static const TButtonText kButtons[] = {
      {IDOK, "OK", QMessageBox::AcceptRole},           {IDCANCEL, "Cancel", QMessageBox::RejectRole},
      {IDABORT, "&Abort", QMessageBox::RejectRole},    {IDRETRY, "&Retry", QMessageBox::AcceptRole},
      {IDIGNORE, "&Ignore", QMessageBox::AcceptRole},  {IDYES, "&Yes", QMessageBox::YesRole},
      {IDNO, "&No", QMessageBox::NoRole},              {IDTRYAGAIN, "&Try Again", QMessageBox::AcceptRole},
      {IDCONTINUE, "&Continue", QMessageBox::AcceptRole}};
  QMessageBox box(ParentWidget(Wnd));
  box.setWindowTitle(Q(Caption));
  box.setTextFormat(Qt::PlainText);
  box.setText(Q(Text));
  switch (Icon) {
    case MB_ICONERROR: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  std::vector<std::pair<QAbstractButton*, int32_t>> made;
  for (int32_t id : Buttons)
    for (const TButtonText& b : kButtons)
      if (b.id == id) {
        QPushButton* button = box.addButton(QString::fromLatin1(b.text), b.role);
        made.emplace_back(button, id);
        if (id == DefaultId) box.setDefaultButton(button);
        if (id == EscapeId) box.setEscapeButton(button);
      }
  TAnswerPlayer player(box, [&](TDialogAnswer& a) {
    int32_t id = 0;
    switch (a.Kind) {
      case TDialogAnswer::TKind::Accept: id = DefaultId; break;
      case TDialogAnswer::TKind::Cancel: id = EscapeId; break;
      case TDialogAnswer::TKind::Button: id = a.Button; break;
      default: break;
    }
    for (const auto& [button, bid] : made)
      if (bid == id && id) {
        button->click();
        return;
      }
    ScriptAnswerUnfit("MessageBox", "no such button");
  });
  player.kind_ = "MessageBox";
  player.title_ = Caption;
  player.Start();
  box.exec();
  player.Rethrow();
  for (const auto& [button, id] : made)
    if (button == box.clickedButton()) return id;
  return EscapeId ? EscapeId : DefaultId;
}

void ToolkitBeep() {
  if (ToolkitAvailable()) QApplication::beep();
}

namespace {

// Moves the type box to entry Index (1-based) by its place, as a person's pick does: the box
// shows the descriptions alone, which two entries may share.
void SelectFilterEntry(QFileDialog& Dialog, int32_t Index) {
  QComboBox* box = TypeBox(&Dialog);
  if (!box || Index < 1 || Index > box->count()) return;
  box->setCurrentIndex(Index - 1);
  emit box->activated(Index - 1);  // the dialog takes the entry's patterns on this signal
}

}  // namespace

bool ToolkitFileDialog(TOpenDialog* Dialog, HWND Parent, const std::string& Folder, const std::string& Name,
                       int32_t FilterIndex, TCustomForm* PaneRight, TCustomForm* PaneBottom,
                       std::vector<std::string>& Names, int32_t& ChosenFilter) {
  const TOpenOptions options = Dialog->Options();
  TQtFileDialog dlg(Dialog, ParentWidget(Parent));
  dlg.setOption(QFileDialog::DontUseNativeDialog);
  dlg.setOption(QFileDialog::DontConfirmOverwrite);  // asked by the dialog's own checks
  // The type box shows each description as given; the patterns the toolkit reads from the
  // bracket added below stay out of sight (a description carries its own where it wants them).
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  if (options.Contains(ofNoDereferenceLinks)) dlg.setOption(QFileDialog::DontResolveSymlinks);
  if (options.Contains(ofForceShowHidden)) dlg.setFilter(dlg.filter() | QDir::Hidden);
  dlg.setAcceptMode(TFileDialogSession::IsSave(Dialog) ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dlg.setFileMode(options.Contains(ofAllowMultiSelect) && !TFileDialogSession::IsSave(Dialog)
                      ? QFileDialog::ExistingFiles
                      : QFileDialog::AnyFile);
  // Each box reachable with Alt and its label's marked letter, as on the classic desktop: the
  // toolkit marks and ties to its box only the name's label.
  dlg.setLabelText(QFileDialog::LookIn, QStringLiteral("Look &in:"));
  dlg.setLabelText(QFileDialog::FileType, QStringLiteral("Files of &type:"));
  if (auto* label = dlg.findChild<QLabel*>(QStringLiteral("lookInLabel"))) label->setBuddy(FolderBox(&dlg));
  if (auto* label = dlg.findChild<QLabel*>(QStringLiteral("fileTypeLabel"))) label->setBuddy(TypeBox(&dlg));
  if (!Dialog->Title().empty()) dlg.setWindowTitle(Q(Dialog->Title()));
  QStringList filters;
  for (const auto& [description, patterns] : Dialog->FilterEntries()) {
    QStringList list;
    for (const std::string& p : patterns) list.append(Q(p));
    filters.append(Q(description) + QStringLiteral(" (") + list.join(QLatin1Char(' ')) + QLatin1Char(')'));
  }
  if (!filters.empty()) {
    dlg.setNameFilters(filters);
    SelectFilterEntry(dlg, FilterIndex);
  }
  dlg.setDirectory(Q(Folder));
  if (!Name.empty()) dlg.selectFile(Q(Name));
  if (QWidget* side = TQtFileSession::SideBar(&dlg)) side->setVisible(Dialog->ShowSideBar());
  dlg.setViewMode(Dialog->DetailView() ? QFileDialog::Detail : QFileDialog::List);

  TQtFileSession session(&dlg, filters);
  TPaneSlot right(dlg, PaneRight, true);
  TPaneSlot bottom(dlg, PaneBottom, false);
  int32_t lastFilter = session.FilterIndex();
  auto typeChanged = [&] {
    const int32_t now = session.FilterIndex();
    if (now == lastFilter) return;
    lastFilter = now;
    RunWrapped([&] { TFileDialogSession::TypeChanged(Dialog); });
  };
  const std::string kind = TDialogAccess::Kind(Dialog);
  TAnswerPlayer player(dlg, [&](TDialogAnswer& a) {
    switch (a.Kind) {
      case TDialogAnswer::TKind::Cancel:
        dlg.reject();
        return;
      case TDialogAnswer::TKind::Accept:
        dlg.accept();
        return;
      case TDialogAnswer::TKind::Files:
        break;
      default:
        ScriptAnswerUnfit(kind, "not a file choice");
    }
    if (a.FilterIndex < 0 || a.FilterIndex > filters.size()) ScriptAnswerUnfit(kind, "no such filter entry");
    if (a.Files.size() > 1 && !options.Contains(ofAllowMultiSelect))
      ScriptAnswerUnfit(kind, "several files without ofAllowMultiSelect");
    if (a.FilterIndex) {
      SelectFilterEntry(dlg, a.FilterIndex);
      typeChanged();
    }
    if (!a.Files.empty()) {
      const std::string& first = a.Files.front();
      if (!first.empty() && first[0] == '/') dlg.setDirectory(Q(ExtractFileDir(first)));
      std::string text;
      for (const std::string& f : a.Files) {
        const std::string shown = f[0] == '/' ? ExtractFileName(f) : f;
        text += a.Files.size() > 1 ? (text.empty() ? "" : " ") + ("\"" + shown + "\"") : shown;
      }
      session.SetNameText(text);
    }
    dlg.accept();
  });
  player.kind_ = kind;
  player.title_ = Dialog->Title();
  player.open_ = Dialog;
  bool accepted;
  {
    TShowingScope showing(Dialog, &session);
    // The panes are laid out now: the dialog opens with its own controls at their preferred size
    // and the panes whole beside and below them, or larger when it already was.
    right.Fit();
    bottom.Fit();
    dlg.resize(dlg.size().expandedTo(UserFileDialogSize()).expandedTo(dlg.sizeHint()));
    const QSize opened = dlg.size();
    const auto selectionChanged = [&] { RunWrapped([&] { TFileDialogSession::SelectionChanged(Dialog); }); };
    // The toolkit reports a clicked row as current before it writes the row's name into the name
    // box, which the handlers read (a key moves both the other way round): they hear of it once
    // the event is done, once for several reports.
    QTimer later;
    later.setSingleShot(true);
    later.setInterval(0);
    QObject::connect(&later, &QTimer::timeout, selectionChanged);
    QObject::connect(&dlg, &QFileDialog::currentChanged, &later, [&later] { later.start(); });
    // A name typed into the name box is a selection as well (the list only highlights it).
    QLineEdit* edit = NameBox(&dlg);
    if (edit) QObject::connect(edit, &QLineEdit::textEdited, selectionChanged);
    TPressThrough pressThrough(dlg, edit && edit->completer() ? edit->completer()->popup() : nullptr);
    QObject::connect(&dlg, &QFileDialog::directoryEntered,
                     [&] { RunWrapped([&] { TFileDialogSession::FolderChanged(Dialog); }); });
    QObject::connect(&dlg, &QFileDialog::filterSelected, typeChanged);
    // The toolkit reports no change for a file chosen before the dialog shows; the dialog's
    // handlers (a preview pane) hear of it once it is up, as of any later choice.
    if (!Name.empty()) QTimer::singleShot(0, &dlg, selectionChanged);
    player.Start();
    accepted = dlg.exec() == QDialog::Accepted && !dlg.Result.empty();
    ChosenFilter = session.FilterIndex();
    if (dlg.size() != opened) UserFileDialogSize() = dlg.size();  // the user resized it
  }
  player.Rethrow();
  if (!accepted) return false;
  Names = dlg.Result;
  return true;
}

void SimulateFileNameTyping(const std::string& Text) {
  QLineEdit* edit = NameBox(ShownFileDialog());
  if (!edit) return;
  edit->setFocus();
  for (const QChar c : Q(Text)) {
    const int key = c.toUpper().unicode();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(edit, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(edit, &release);
  }
}

void SimulateFileListPick(const std::string& Name) {
  QFileDialog* dialog = ShownFileDialog();
  QLineEdit* edit = NameBox(dialog);
  if (!edit) return;
  // A click on a row leaves no other selected; the name box then names it (the toolkit selects
  // the row of the name it shows).
  for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>())
    if (QItemSelectionModel* selection = view->selectionModel()) selection->clearSelection();
  edit->setText(Q(Name));
}

namespace {

// The row Name of the list (or the details, whichever shows) of the file dialog that shows, and
// that view; waits up to Ms for it, as the toolkit lists a folder's files from a thread of its own.
QModelIndex ListedRow(const std::string& Name, int Ms, QAbstractItemView*& View) {
  QFileDialog* dialog = ShownFileDialog();
  View = nullptr;
  if (!dialog) return {};
  for (QAbstractItemView* v : dialog->findChildren<QAbstractItemView*>())
    if ((v->objectName() == QStringLiteral("listView") || v->objectName() == QStringLiteral("treeView")) &&
        v->isVisible())
      View = v;
  if (!View || !View->model()) return {};
  QModelIndex row;
  for (int i = 0; i < Ms / 10 && !row.isValid(); ++i) {
    const QModelIndex root = View->rootIndex();
    for (int r = 0; r < View->model()->rowCount(root) && !row.isValid(); ++r) {
      const QModelIndex at = View->model()->index(r, 0, root);
      if (at.data().toString() == Q(Name)) row = at;
    }
    if (!row.isValid()) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      QThread::msleep(10);
    }
  }
  return row;
}

}  // namespace

bool FileListed(const std::string& Name) {
  QAbstractItemView* view;
  return ListedRow(Name, 5000, view).isValid();
}

bool SimulateFileListClick(const std::string& Name) {
  QAbstractItemView* view;
  const QModelIndex row = ListedRow(Name, 1000, view);
  if (!row.isValid()) return false;
  view->doItemsLayout();
  view->scrollTo(row);
  const QPoint at = view->visualRect(row).center();
  // A press in an active window gives the row's view the focus; offscreen no window is active.
  view->setFocus(Qt::MouseFocusReason);
  QWidget* target = view->viewport();
  const QPointF global = target->mapToGlobal(QPointF(at));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(at), global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &release);
  return true;
}

void SimulateFileTypePick(int32_t Index) {
  QComboBox* box = TypeBox(ShownFileDialog());
  if (!box || Index < 1 || Index > box->count()) return;
  box->setFocus();
  while (box->currentIndex() != Index - 1) {
    const int key = box->currentIndex() < Index - 1 ? Qt::Key_Down : Qt::Key_Up;
    const int before = box->currentIndex();
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QCoreApplication::sendEvent(box, &release);
    if (box->currentIndex() == before) return;  // the box would not move
  }
}

bool FileNameCompletionShown() {
  QLineEdit* edit = NameBox(ShownFileDialog());
  return edit && edit->completer() && edit->completer()->popup()->isVisible();
}

bool SimulateFileDialogButtonClick(const std::string& Text) {
  QFileDialog* dialog = ShownFileDialog();
  if (!dialog || !dialog->windowHandle()) return false;
  QPushButton* button = nullptr;
  for (QPushButton* b : dialog->findChildren<QPushButton*>())
    if (b->isVisible() && b->text().remove(QLatin1Char('&')) == Q(Text)) button = b;
  if (!button) return false;
  const QPointF global = button->mapToGlobal(QPointF(button->rect().center()));
  QWindow* window = dialog->windowHandle();
  const QPointF local = window->mapFromGlobal(global);
  for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
    const Qt::MouseButtons held = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
    QMouseEvent e(type, local, local, global, Qt::LeftButton, held, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &e);
  }
  return true;
}

bool SimulateFileDialogAltKey(char Letter) {
  QFileDialog* dialog = ShownFileDialog();
  if (!dialog || !dialog->windowHandle()) return false;
  // Keys go to the window in front: the dialog, once the display has made it active.
  for (int i = 0; i < 200 && !dialog->isActiveWindow(); ++i) {
    QCoreApplication::processEvents();
    QThread::msleep(5);
  }
  if (!dialog->isActiveWindow()) QApplication::setActiveWindow(dialog);
  const int key = QChar::fromLatin1(Letter).toUpper().unicode();
  return qt_sendShortcutOverrideEvent(dialog->windowHandle(), 0, key, Qt::AltModifier, QString(), false, 1);
}

std::string FileDialogFocus() {
  QFileDialog* dialog = ShownFileDialog();
  const QWidget* focus = dialog ? dialog->focusWidget() : nullptr;
  if (!focus) return {};
  if (focus == NameBox(dialog)) return "name";
  if (focus == TypeBox(dialog)) return "type";
  if (focus == FolderBox(dialog)) return "folder";
  return focus->objectName().toStdString();
}

std::vector<std::string> FileTypeTexts() {
  std::vector<std::string> texts;
  if (QComboBox* box = TypeBox(ShownFileDialog()))
    for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
  return texts;
}

void SimulateFileDialogResize(int32_t Width, int32_t Height) {
  if (QFileDialog* dialog = ShownFileDialog()) dialog->resize(Width, Height);
}

bool ToolkitColorDialog(TCommonDialog* Dialog, HWND Parent, TColor& Color, std::vector<TColor>& Custom) {
  for (int i = 0; i < 16 && i < static_cast<int>(Custom.size()); ++i) QColorDialog::setCustomColor(i, ToQColor(Custom[i]));
  QColorDialog dlg(ToQColor(Color), ParentWidget(Parent));
  dlg.setOption(QColorDialog::DontUseNativeDialog);
  TWidgetSession session(&dlg);
  TAnswerPlayer player(dlg, [&](TDialogAnswer& a) {
    switch (a.Kind) {
      case TDialogAnswer::TKind::Cancel: dlg.reject(); return;
      case TDialogAnswer::TKind::Accept: dlg.accept(); return;
      case TDialogAnswer::TKind::Color:
        for (size_t i = 0; i < a.CustomColors.size() && i < 16; ++i)
          QColorDialog::setCustomColor(static_cast<int>(i), ToQColor(a.CustomColors[i]));
        dlg.setCurrentColor(ToQColor(a.Color));
        dlg.accept();
        return;
      default: ScriptAnswerUnfit("TColorDialog", "not a colour");
    }
  });
  const bool accepted = RunCommonDialog(dlg, player, "TColorDialog", Dialog, session);
  for (int i = 0; i < 16 && i < static_cast<int>(Custom.size()); ++i) Custom[i] = FromQColor(QColorDialog::customColor(i));
  if (accepted) Color = FromQColor(dlg.selectedColor());
  return accepted;
}

bool ToolkitFontDialog(TCommonDialog* Dialog, HWND Parent, std::string& Name, int32_t& Size, TFontStyles& Style,
                       TFontDialogOptions Options) {
  QFontDialog dlg(MakeQFont(Name, Size, Style), ParentWidget(Parent));
  QFontDialog::FontDialogOptions opts = QFontDialog::DontUseNativeDialog;
  if (Options.Contains(fdFixedPitchOnly)) opts |= QFontDialog::MonospacedFonts;
  if (Options.Contains(fdScalableOnly)) opts |= QFontDialog::ScalableFonts;
  dlg.setOptions(opts);
  TWidgetSession session(&dlg);
  TAnswerPlayer player(dlg, [&](TDialogAnswer& a) {
    switch (a.Kind) {
      case TDialogAnswer::TKind::Cancel: dlg.reject(); return;
      case TDialogAnswer::TKind::Accept: dlg.accept(); return;
      case TDialogAnswer::TKind::Font:
        dlg.setCurrentFont(MakeQFont(a.FontName, a.FontSize, a.FontStyle));
        dlg.accept();
        return;
      default: ScriptAnswerUnfit("TFontDialog", "not a font");
    }
  });
  const bool accepted = RunCommonDialog(dlg, player, "TFontDialog", Dialog, session);
  if (!accepted) return false;
  const QFont chosen = dlg.selectedFont();
  Name = chosen.family().toStdString();
  Size = chosen.pointSize() > 0 ? chosen.pointSize() : static_cast<int32_t>(Round(chosen.pixelSize() * 72.0 / 96.0));
  Style = {};
  if (chosen.weight() >= QFont::DemiBold) Style += fsBold;
  if (chosen.italic()) Style += fsItalic;
  if (chosen.underline()) Style += fsUnderline;
  if (chosen.strikeOut()) Style += fsStrikeOut;
  return true;
}
