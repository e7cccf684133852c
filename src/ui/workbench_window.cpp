/*
 * Shows the session's cell-refinement model as a window of boxes, flags, two grids and menus, and
 * turns what the user does into calls on that model. Control events pass through ModelEvent and
 * menu commands through RunCommand; both snapshot the grids, let the model change, record the
 * difference for undo and end in Refresh, which writes the model back into the widgets. The model
 * belongs to the session and can vanish at Quit, so code asks Model() for it again and takes null
 * as the sign to detach. The counter inEvent_ and the runner's state keep events and commands from
 * nesting into each other, while refreshing_ keeps the window's own updates from being taken for
 * input. RegisterWorkbenchWindow at the end gives the platform the means to create the window and
 * ties its signals and lifetime to the main window.
 */
#include "ui/workbench_window.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QBoxLayout>
#include <QGridLayout>
#include <QFileInfo>
#include <QLabel>
#include <QMimeData>
#include <QSettings>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QUndoStack>
#include <algorithm>
#include <set>

#include "cell/clipboard.h"
#include "cell/command.h"
#include "cell/model.h"
#include "ui/access_keys.h"
#include "ui/desktop_platform.h"
#include "ui/file_kinds.h"
#include "ui/grid_view.h"
#include "ui/main_window.h"
#include "ui/pattern_plot.h"
#include "ui/program_icon.h"
#include "ui/qt_platform.h"
#include "workspace/failure.h"
#include "workspace/session.h"

namespace xandor::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Builds the name of a control array's element: "chkRefine" and 3 give "chkRefine(3)".
std::string Indexed(const char* base, int i) { return std::string(base) + "(" + std::to_string(i) + ")"; }

// The client area: 8325 x 4965 twips outside, frame and title bar off.
constexpr int kClientWidth = 547;
// At 15 twips to the pixel the outside is 555 x 331; less 8 for the frame and 30 for frame and
// title bar that leaves 547 x 301.
constexpr int kClientHeight = 301;
// Grids at least as large as drawn: the data grid 3375 x 3375 twips, the
// standard grid 1815 x 3375.
constexpr int kGridWidth = 225;
// 1815 / 15 = 121, and 3375 / 15 = 225 for the other two sizes.
constexpr int kGrid1Width = 121;
constexpr int kGridHeight = 225;

// The text is set only when it differs, because setText moves the text cursor to the end and drops
// the box's own undo history, which would disturb the user in mid-typing. It does not emit
// textEdited, so nothing runs back into the model.
void SyncText(QLineEdit* e, const cell::TextBox& box) {
  QString t = Q(box.text);
  if (e->text() != t) e->setText(t);
  e->setEnabled(box.enabled);
}

void SyncCheck(QCheckBox* c, const cell::CheckBox& box) {
  c->setChecked(box.value != 0);
  c->setEnabled(box.enabled);
  QString t = Q(box.caption);
  if (c->text() != t) c->setText(t);
}

// Fills the list anew only when an item or the count differs; clearing it on each refresh would
// lose the selection and disturb an open list.
void SyncCombo(QComboBox* c, const cell::ComboBox& box) {
  bool same = c->count() == static_cast<int>(box.items.size());
  for (int i = 0; same && i < c->count(); ++i) same = c->itemText(i) == Q(box.items[static_cast<size_t>(i)]);
  if (!same) {
    c->clear();
    for (const auto& item : box.items) c->addItem(Q(item));
  }
  // A list index outside the items shows as no selection: 7 in a list of five becomes -1.
  int index = box.listIndex >= 0 && box.listIndex < c->count() ? box.listIndex : -1;
  if (c->currentIndex() != index) c->setCurrentIndex(index);
  c->setEnabled(box.enabled);
}

// The grid's own cursor keys: within the cells that are not fixed.
void Navigate(cell::Grid& g, int key, Qt::KeyboardModifiers modifiers, int pageRows) {
  const int r0 = g.FixedRows(), c0 = g.FixedCols(), r1 = g.Rows() - 1, c1 = g.Cols() - 1;
  // A grid with nothing but fixed cells has no place for the cursor, and std::clamp below requires
  // its lower bound not to exceed the upper.
  if (r1 < r0 || c1 < c0) return;
  int row = g.Row(), col = g.Col();
  const bool ctrl = modifiers.testFlag(Qt::ControlModifier);
  switch (key) {
    case Qt::Key_Up: --row; break;
    case Qt::Key_Down: ++row; break;
    case Qt::Key_Left: --col; break;
    case Qt::Key_Right: ++col; break;
    case Qt::Key_PageUp: row -= pageRows; break;
    case Qt::Key_PageDown: row += pageRows; break;
    case Qt::Key_Home:
      col = c0;
      if (ctrl) row = r0;
      break;
    case Qt::Key_End:
      col = c1;
      if (ctrl) row = r1;
      break;
    // Keys that do not move the cursor leave before the clamping, which could otherwise shift a
    // cursor that stands in the fixed part.
    default: return;
  }
  // The steps above may overshoot: Page Up from row 3 with ten rows to the page gives -7, which
  // becomes the first free row.
  row = std::clamp(row, r0, r1);
  col = std::clamp(col, c0, c1);
  if (row != g.Row()) g.SetRow(row);
  if (col != g.Col()) g.SetCol(col);
}

// Focus that the user gives a control: not the window's own activation, nor
// a closing pop-up list, nor focus moved while the window shows the model.
bool UserFocus(QEvent* event) {
  // The cast holds for focus events alone, so the caller must test the event type first.
  Qt::FocusReason r = static_cast<QFocusEvent*>(event)->reason();
  return r == Qt::MouseFocusReason || r == Qt::TabFocusReason || r == Qt::BacktabFocusReason ||
         r == Qt::ShortcutFocusReason || r == Qt::OtherFocusReason;
}

}  // namespace

// The order of the Build calls matters: menus, connections and shortcuts look up widgets and
// actions made by the steps before them. The closing Refresh needs them all, as it fills controls,
// grids and captions from the model.
FrmRefine::FrmRefine(Session& session, const CommandTable& commands, CommandRunner& runner, QWidget* parent)
    : QMainWindow(parent), session_(session), commands_(commands), runner_(runner) {
  setObjectName("frmRefine");
  setWindowTitle("XandorCell");
  setWindowIcon(ProgramIcon());
  QFont font("MS Sans Serif");
  font.setStyleHint(QFont::SansSerif);
  font.setPointSizeF(8.25);
  setFont(font);
  model_ = cell::GetWorkbench(session_);

  BuildControls();
  BuildMenus();
  ConnectControls();
  BuildDesktopItems();
  BuildEditing();
  BuildPlots();
  // The larger of what the layout asks for and the drawn size, so that wider fonts do not cut the
  // controls off.
  QSize client = centralWidget()->sizeHint().expandedTo(QSize(kClientWidth, kClientHeight));
  resize(client.width(), client.height() + menuBar()->sizeHint().height());
  FitScreen();

  // While a command runs, every round of pending events it lets run shows
  // the model: a zero timer fires once per round.
  progress_ = new QTimer(this);
  progress_->setInterval(0);
  connect(progress_, &QTimer::timeout, this, &FrmRefine::Refresh);
  Refresh();
}

FrmRefine::~FrmRefine() = default;

// The remembered pointer is compared with the session's present workbench before it is handed out,
// and not followed. Null therefore means that the model is gone or has been replaced; a caller
// must test for it, and ask again after anything that may run a command.
cell::Workbench* FrmRefine::Model() const {
  return model_ && cell::GetWorkbench(session_) == model_ ? model_ : nullptr;
}

void FrmRefine::BuildControls() {
  auto* central = new QWidget(this);
  central->setObjectName("frmRefineClient");
  setCentralWidget(central);

  // The controls are children of the central widget, which deletes them; the layouts below merely
  // place them. Their object names follow the names of the model's members.
  auto lineEdit = [&](const std::string& name, int minWidth) {
    auto* e = new QLineEdit(central);
    e->setObjectName(Q(name));
    e->setMinimumWidth(minWidth);
    return e;
  };
  auto checkBox = [&](const std::string& name) {
    auto* c = new QCheckBox(central);
    c->setObjectName(Q(name));
    return c;
  };
  auto label = [&](const std::string& name, const char* text) {
    auto* l = new QLabel(text, central);
    l->setObjectName(Q(name));
    return l;
  };

  // Top row: cell type, radiation, wavelength flag and box, "Use standard".
  QLabel* cell = label("lblRefine(8)", "Cell");
  cell->setToolTip("Enter either symbol or number");
  cellType_ = new QComboBox(central);
  cellType_->setObjectName("CmbCellType");
  cellType_->setToolTip("Select unit cell");
  cellType_->setMinimumWidth(98);
  cell->setBuddy(cellType_);
  wave_ = new QComboBox(central);
  wave_->setObjectName("cmbWave");
  wave_->setToolTip("Select radiation");
  wave_->setMinimumWidth(144);
  // Flags 6 and 7 stand in the top rows, away from 0 to 5, but share one array, whose index is
  // also that of the model's chkRefine.
  flags_[6] = checkBox(Indexed("chkRefine", 6));
  flags_[6]->setToolTip("Toggle refinement flag (not reccomended)");
  wavelength_ = lineEdit("txt", 70);
  wavelength_->setToolTip(
      "Put here the wavelength for CW or the beam angle, 2 theta, for the energy dispersive data");
  useStandard_ = checkBox("ChkRef");

  // Below it: the zero-error flag and the polynomial degree.
  flags_[7] = checkBox(Indexed("chkRefine", 7));
  flags_[7]->setToolTip("2theta real-2theta measured");
  QLabel* polynomLabel = label("lblPolynom", "Polynomial");
  polynom_ = lineEdit("txtPolynom", 34);
  polynomLabel->setBuddy(polynom_);

  auto* top = new QGridLayout;
  top->addWidget(cell, 0, 0);
  top->addWidget(cellType_, 0, 1);
  top->addWidget(wave_, 0, 2);
  top->addWidget(flags_[6], 0, 3);
  top->addWidget(wavelength_, 0, 4);
  top->addWidget(useStandard_, 0, 5, 1, 2);
  top->addWidget(flags_[7], 1, 3, 1, 2);
  top->addWidget(polynomLabel, 1, 5);
  top->addWidget(polynom_, 1, 6);
  top->setColumnStretch(2, 1);
  top->setColumnStretch(4, 1);

  // Left: the cell boxes with their flags, then the search settings.
  auto* left = new QGridLayout;
  for (int i = 0; i < 6; ++i) {
    flags_[static_cast<size_t>(i)] = checkBox(Indexed("chkRefine", i));
    flags_[static_cast<size_t>(i)]->setToolTip("Toggle refinement flag");
    refine_[static_cast<size_t>(i)] = lineEdit(Indexed("txtRefine", i), 80);
    left->addWidget(flags_[static_cast<size_t>(i)], i, 0);
    left->addWidget(refine_[static_cast<size_t>(i)], i, 1);
  }
  // Row 6 is an empty gap; the search settings follow in rows 7 to 9, and row 10 takes up the
  // spare height.
  left->setRowMinimumHeight(6, 4);
  const char* details[3] = {"width (%)", "steps/cycles", "refine"};
  for (int i = 0; i < 3; ++i) {
    QLabel* l = label(Indexed("lbldetails", i), details[i]);
    details_[static_cast<size_t>(i)] = lineEdit(Indexed("txtDetails", i), 50);
    l->setBuddy(details_[static_cast<size_t>(i)]);
    left->addWidget(l, 7 + i, 0);
    left->addWidget(details_[static_cast<size_t>(i)], 7 + i, 1);
  }
  left->setRowStretch(10, 1);

  // Centre the data grid, right the standard grid; both grow with the
  // window, the data grid the most.
  grid_ = new GridView(central);
  grid_->setObjectName("grid");
  grid_->setMinimumSize(kGridWidth, kGridHeight);
  grid1_ = new GridView(central);
  grid1_->setObjectName("grid1");
  grid1_->setToolTip("Use the same data type...");
  grid1_->setMinimumSize(kGrid1Width, kGridHeight);

  auto* body = new QHBoxLayout;
  body->addLayout(left, 0);
  body->addWidget(grid_, 3);
  body->addWidget(grid1_, 2);

  auto* all = new QVBoxLayout(central);
  all->setContentsMargins(6, 6, 6, 6);
  all->setSpacing(4);
  all->addLayout(top);
  all->addLayout(body, 1);
}

// The layout is a flat list in which an entry names its parent. A first pass collects the names
// used as parents, so that the second can tell a menu from a command. Captions stay empty here;
// Refresh sets them.
void FrmRefine::BuildMenus() {
  const auto& layout = cell::WorkbenchMenuLayout();
  std::set<std::string> parents;
  for (const auto& e : layout)
    if (*e.parent) parents.insert(e.parent);
  QMenuBar* bar = menuBar();
  for (const auto& e : layout) {
    const std::string name = e.name;
    QMenu* parent = *e.parent ? Menu(e.parent) : nullptr;
    // An entry whose parent menu has not been made yet is skipped, so the list must name a menu
    // before its items.
    if (*e.parent && !parent) continue;
    if (parent && e.separatorBefore) parent->addSeparator();
    if (parents.count(name)) {
      auto* m = new QMenu(this);
      m->setObjectName(Q(name));
      m->menuAction()->setObjectName(Q(name));
      if (parent) parent->addMenu(m);
      else bar->addMenu(m);
      menus_[name] = m;
      // A menu is entered under its own action too, so Refresh can treat captions, enabling and
      // visibility alike for menus and commands.
      actions_[name] = m->menuAction();
    } else {
      QWidget* owner = parent ? static_cast<QWidget*>(parent) : bar;
      QAction* a = new QAction(owner);
      a->setObjectName(Q(name));
      if (parent) parent->addAction(a);
      else bar->addAction(a);
      connect(a, &QAction::triggered, this, [this, name] { RunCommand(name); });
      actions_[name] = a;
    }
  }
}

// The combo boxes, line edits and check boxes are connected by activated, textEdited and clicked,
// which Qt emits for the user's actions and not for changes made in code. Refresh can thus write
// to them without starting new model events.
void FrmRefine::ConnectControls() {
  Session& s = session_;
  connect(cellType_, &QComboBox::activated, this, [this, &s](int i) {
    ModelEvent([&s, i](cell::Workbench& w) {
      w.CmbCellType.listIndex = i;
      w.ApplyCellType(s);
    });
  });
  connect(wave_, &QComboBox::activated, this,
          [this, &s](int i) { ModelEvent([&s, i](cell::Workbench& w) { w.SelectRadiation(s, i); }); });
  // Entering these three controls or typing in them can matter even when their value stays the
  // same, which their signals do not tell; eventFilter picks that up.
  for (QWidget* w : {static_cast<QWidget*>(cellType_), static_cast<QWidget*>(wave_),
                     static_cast<QWidget*>(wavelength_)})
    w->installEventFilter(this);

  for (int i = 0; i < 6; ++i)
    connect(refine_[static_cast<size_t>(i)], &QLineEdit::textEdited, this, [this, &s, i](const QString& t) {
      ModelEvent([&s, i, text = t.toStdString()](cell::Workbench& w) { w.SetRefineText(s, i, text); });
    });
  connect(wavelength_, &QLineEdit::textEdited, this, [this](const QString& t) {
    ModelEvent([text = t.toStdString()](cell::Workbench& w) { w.txt.text = text; });
  });
  for (int i = 0; i < 3; ++i)
    connect(details_[static_cast<size_t>(i)], &QLineEdit::textEdited, this, [this, i](const QString& t) {
      ModelEvent([i, text = t.toStdString()](cell::Workbench& w) { w.txtDetails[static_cast<size_t>(i)].text = text; });
    });
  connect(polynom_, &QLineEdit::textEdited, this, [this](const QString& t) {
    ModelEvent([text = t.toStdString()](cell::Workbench& w) { w.txtPolynom.text = text; });
  });

  for (int i = 0; i < 8; ++i)
    connect(flags_[static_cast<size_t>(i)], &QCheckBox::clicked, this, [this, &s, i](bool checked) {
      ModelEvent([&s, i, checked](cell::Workbench& w) {
        w.chkRefine[static_cast<size_t>(i)].value = checked ? 1 : 0;
        // The new value is in the model before the handler runs. Should the handler alter it, the
        // Refresh at the end of ModelEvent sets the box to match.
        w.RefineFlagClick(s, i);
      });
    });
  connect(useStandard_, &QCheckBox::clicked, this, [this](bool checked) {
    ModelEvent([checked](cell::Workbench& w) { w.ChkRef.value = checked ? 1 : 0; });
  });

  for (bool data : {true, false}) {
    GridView* view = data ? grid_ : grid1_;
    connect(view, &GridView::KeyDown, this, [this, data](int code, int key, Qt::KeyboardModifiers m) {
      GridKey(data, code, key, m);
    });
    connect(view, &GridView::CellPressed, this, [this, data](int row, int col) {
      // A press in the grid ends the edit, even on the same cell, so the next typing key starts a
      // fresh one.
      edits_[data ? 0 : 1].active = false;
      ModelEvent([data, row, col](cell::Workbench& w) {
        cell::Grid& g = data ? w.grid : w.grid1;
        g.SetRow(row);
        g.SetCol(col);
      });
    });
    connect(view, &GridView::Clicked, this, [this, &s, data] {
      ModelEvent([&s, data](cell::Workbench& w) {
        if (data) w.GridClick(s);
        else w.Grid1Click(s);
      });
    });
    connect(view, &GridView::CellDoubleClicked, this, [this, data](int row, int col) {
      ModelEvent([data, row, col](cell::Workbench& w) {
        cell::Grid& g = data ? w.grid : w.grid1;
        g.SetRow(row);
        g.SetCol(col);
      });
      // Must follow the event above, since StartEdit takes the grid's current cell.
      StartEdit(data);
    });
    connect(view, &GridView::MouseDown, this, [this, data](int button, const QPoint& at) {
      if (button != 2 || !Model()) return;
      // The pop-up is the very menu of the menu bar, so its items are enabled and checked alike in
      // both places.
      if (QMenu* m = Menu(data ? "mnuEdit" : "mnuEditStdGrid")) m->popup(at);
    });
  }
}

namespace {

// The virtual key codes that type a character into a cell.
bool TypingKey(int code) { return (code >= 48 && code <= 57) || code == 188 || code == 189 || code == 190; }

// Besides the fixed cells, row 0 is refused even when no row is fixed, whereas column 0 may be
// edited in a grid without fixed columns. The upper bounds catch a cursor outside the grid.
bool EditableCell(const cell::Grid& g) {
  return g.Row() >= g.FixedRows() && g.Col() >= g.FixedCols() && g.Row() < g.Rows() && g.Col() < g.Cols() &&
         g.Row() > 0 && (g.FixedCols() == 0 || g.Col() > 0);
}

}  // namespace

// Changes no text: it notes the cell and its content, so that the next typing key no longer
// replaces the content and Escape can bring it back.
void FrmRefine::StartEdit(bool data) {
  cell::Workbench* w = Model();
  if (!w || runner_.Running()) return;
  const cell::Grid& g = data ? w->grid : w->grid1;
  if (!EditableCell(g)) return;
  edits_[data ? 0 : 1] = CellEdit{true, g.Row(), g.Col(), g.CurrentText()};
}

void FrmRefine::ClearSelection(bool data) {
  GridView* view = data ? grid_ : grid1_;
  int r1, c1, r2, c2;
  if (!view->SelectedBlock(r1, c1, r2, c2)) return;
  ModelEvent(
      [data, r1, c1, r2, c2](cell::Workbench& w) {
        cell::Grid& g = data ? w.grid : w.grid1;
        // The block is cut to the free, existing cells: rows 0 to 3 with one fixed row clears rows
        // 1 to 3. All of it happens in one event and so makes one undo step.
        for (int r = std::max(r1, g.FixedRows()); r <= r2 && r < g.Rows(); ++r)
          for (int c = std::max(c1, g.FixedCols()); c <= c2 && c < g.Cols(); ++c)
            if (!g.Text(r, c).empty()) g.SetText(r, c, "");
      },
      "Delete");
}

// Decides what a key means by whether the cell is being edited. In a cell holding 12.5 that is
// not, the key 7 (code 55) notes 12.5 as the original, empties the cell and passes the code to the
// model; further digits find the edit active and leave the content to the model's handler; Escape
// puts 12.5 back.
void FrmRefine::GridKey(bool data, int code, int qtKey, Qt::KeyboardModifiers modifiers) {
  GridView* view = data ? grid_ : grid1_;
  CellEdit& edit = edits_[data ? 0 : 1];
  cell::Workbench* model = Model();
  if (!model) return;
  const cell::Grid& grid = data ? model->grid : model->grid1;
  // The cursor may have moved since by other means, such as a command; an edit noted for another
  // cell must not affect this one.
  if (edit.active && (grid.Row() != edit.row || grid.Col() != edit.col)) edit.active = false;
  if (qtKey == Qt::Key_Escape) {
    if (!edit.active) return;
    edit.active = false;
    const CellEdit undo = edit;
    ModelEvent(
        [data, undo](cell::Workbench& w) {
          cell::Grid& g = data ? w.grid : w.grid1;
          // The grid may have shrunk since the edit began, so the noted cell is checked before it
          // is written.
          if (undo.row < g.Rows() && undo.col < g.Cols()) g.SetText(undo.row, undo.col, undo.original);
        },
        "Typing");
    return;
  }
  if (qtKey == Qt::Key_F2) {
    StartEdit(data);
    return;
  }
  // Code 46 is the Delete key. During an edit it is not caught here and goes on to the model's key
  // handler.
  if (code == 46 && !edit.active) {
    ClearSelection(data);
    return;
  }
  const bool typing = TypingKey(code) && EditableCell(grid);
  const bool replace = typing && !edit.active;
  // Enter and the keys that move the cursor end the edit; the others that
  // type nothing leave it as it is.
  const bool moves = qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter || qtKey == Qt::Key_Up ||
                     qtKey == Qt::Key_Down || qtKey == Qt::Key_Left || qtKey == Qt::Key_Right ||
                     qtKey == Qt::Key_Home || qtKey == Qt::Key_End || qtKey == Qt::Key_PageUp ||
                     qtKey == Qt::Key_PageDown;
  // The original has to be noted before the event below empties the cell, or Escape would restore
  // an empty text.
  if (replace) edit = CellEdit{true, grid.Row(), grid.Col(), grid.CurrentText()};
  else if (moves) edit.active = false;
  ModelEvent(
      [this, data, code, qtKey, modifiers, view, replace](cell::Workbench& w) {
        cell::Grid& g = data ? w.grid : w.grid1;
        // Emptied inside the event, so that the old content and the typed character come back with
        // a single undo.
        if (replace && !g.CurrentText().empty()) g.SetCurrentText("");
        if (code) {
          if (data) w.GridKeyDown(session_, code);
          else w.Grid1KeyDown(session_, code);
        }
        // Comes after the model's handler, which thus still works on the cell the cursor is
        // leaving.
        Navigate(g, qtKey, modifiers, view->PageRows());
      },
      "Typing");
}

void FrmRefine::FitScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen || isMaximized() || isFullScreen()) return;
  const QRect room = screen->availableGeometry();
  // The height that title bar and borders add. It is measured, so it can be zero before the window
  // is first shown.
  const int frame = frameGeometry().height() - geometry().height();
  // With 728 pixels available and a frame of 31, the inside may be at most 697 high; a window of
  // 800 is cut to that, though not below its minimum height.
  const int most = room.height() - std::max(0, frame);
  if (height() > most) resize(width(), std::max(most, minimumHeight()));
  QRect outer = frameGeometry();
  // Moves the window up by what hangs over the lower edge, but not past the top, where the title
  // bar would be out of reach.
  if (outer.bottom() > room.bottom()) move(x(), std::max(room.top(), y() - (outer.bottom() - room.bottom())));
}

// The way by which control events change the model. While a command runs the event is dropped, and
// the Refresh at the end returns the control to the model's value.
void FrmRefine::ModelEvent(const std::function<void(cell::Workbench&)>& event, const char* label) {
  cell::Workbench* w = Model();
  if (w && !runner_.Running()) {
    // A counter rather than a flag, since an event that lets pending events run can have another
    // one start inside it. The destructor counts down even when an exception leaves the block.
    struct Depth {
      int& n;
      explicit Depth(int& d) : n(d) { ++n; }
      ~Depth() { --n; }
    } depth(inEvent_);
    const cell::GridsState before = cell::SaveGrids(*w);
    try {
      event(*w);
    } catch (const Failure&) {
      // A control event's failure ends that event only.
      session_.files.CloseAllQuietly();
    }
    // Reached after a failure too, so whatever the event had changed in the grids by then can
    // still be undone.
    Record(label, before);
  }
  Refresh();
}

// Sees keys before the control does, so the model's key handlers run ahead of the textEdited event
// for the same key. It returns false throughout, so the control still receives the event.
bool FrmRefine::eventFilter(QObject* watched, QEvent* event) {
  // Refresh may itself move the focus, for instance by disabling the control that has it; that
  // must not count as the user entering a control.
  if (refreshing_) return false;
  Session& s = session_;
  // A key typed into the control; Tab only moves on.
  const bool key = event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() != Qt::Key_Tab &&
                   static_cast<QKeyEvent*>(event)->key() != Qt::Key_Backtab;
  const bool focus = event->type() == QEvent::FocusIn && UserFocus(event);
  if (watched == cellType_) {
    // Focus, click (the activated item) or any key: the cell type is applied.
    if (focus || key) ModelEvent([&s](cell::Workbench& w) { w.ApplyCellType(s); });
  } else if (watched == wave_) {
    if (focus) ModelEvent([&s](cell::Workbench& w) { w.RadiationChanged(s); });
  } else if (watched == wavelength_) {
    // Any key typed in the wavelength box marks the radiation as one of
    // the user's own.
    if (key) ModelEvent([&s](cell::Workbench& w) { w.WavelengthKeyDown(s); });
  }
  return false;
}

bool FrmRefine::RunCommand(const std::string& name) {
  // A menu chosen while a control event lets pending events run waits for
  // nothing: it is ignored, as one chosen while a command runs.
  if (inEvent_ > 0 || !Model()) {
    Refresh();
    return false;
  }
  progress_->start();
  cell::Workbench* w = Model();
  const cell::GridsState before = cell::SaveGrids(*w);
  bool ran = runner_.Run("frmRefine." + name);
  progress_->stop();
  // A command such as Quit can remove or replace the model. The snapshot then belongs to a
  // workbench that is no longer there and must not be recorded against another.
  if (ran && Model() == w) {
    QAction* a = Action(name);
    // The caption names the undo step, without its access key mark: "Re&fine" becomes "Refine".
    Record(a ? a->text().remove('&').toStdString() : name, before);
    UpdatePlots();
  }
  Refresh();
  return ran;
}

// The one place where the model is written to the widgets. It can be called at any time, also from
// the timer in the middle of a command, and it detaches the window when the model is gone.
void FrmRefine::Refresh() {
  cell::Workbench* w = Model();
  if (!w) {
    Detach();
    return;
  }
  refreshing_ = true;
  SyncCombo(cellType_, w->CmbCellType);
  SyncCombo(wave_, w->cmbWave);
  for (size_t i = 0; i < 6; ++i) SyncText(refine_[i], w->txtRefine[i]);
  for (size_t i = 0; i < 8; ++i) SyncCheck(flags_[i], w->chkRefine[i]);
  SyncText(wavelength_, w->txt);
  for (size_t i = 0; i < 3; ++i) SyncText(details_[i], w->txtDetails[i]);
  SyncText(polynom_, w->txtPolynom);
  SyncCheck(useStandard_, w->ChkRef);
  grid_->Sync(&w->grid);
  grid1_->Sync(&w->grid1);

  // Captions menu by menu, each with an access key of its own.
  std::map<std::string, std::pair<QList<QAction*>, QList<QString>>> captions;
  for (const auto& e : cell::WorkbenchMenuLayout()) {
    auto item = w->menus.find(e.name);
    auto action = actions_.find(e.name);
    if (item == w->menus.end() || action == actions_.end()) continue;
    auto& [menuActions, menuCaptions] = captions[e.parent];
    menuActions << action->second;
    menuCaptions << Q(item->second.caption);
  }
  for (const auto& [parent, list] : captions) SetCaptionsWithAccessKeys(list.first, list.second);

  for (const auto& e : cell::WorkbenchMenuLayout()) {
    auto item = w->menus.find(e.name);
    auto action = actions_.find(e.name);
    if (item == w->menus.end() || action == actions_.end()) continue;
    const cell::MenuItem& m = item->second;
    QAction* a = action->second;
    const bool isMenu = menus_.count(e.name) > 0;
    // A menu follows the model alone; a command must also be in the command table, so an item that
    // nothing would answer stays grey.
    a->setEnabled(m.enabled && (isMenu || commands_.Has(std::string("frmRefine.") + e.name)));
    a->setVisible(m.visible);
    if (!isMenu) {
      // Checkable just while checked, so unchecked items show no empty box.
      a->setCheckable(m.checked);
      a->setChecked(m.checked);
    }
  }
  // Cleared before CheckCell, which sends a signal to the outside and is not part of writing the
  // widgets.
  refreshing_ = false;
  CheckCell();
}

void FrmRefine::Detach() {
  // The model is gone (Quit) or belongs to another window: nothing of it
  // may be read any more.
  model_ = nullptr;
  // The recorded edits hold grids of the old model and must not be applied to another. Null makes
  // the views let go of their grids as well. A second call does no harm.
  if (undo_) undo_->clear();
  grid_->Sync(nullptr);
  grid1_->Sync(nullptr);
}

QAction* FrmRefine::Action(const std::string& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QMenu* FrmRefine::Menu(const std::string& name) const {
  auto it = menus_.find(name);
  return it == menus_.end() ? nullptr : it->second;
}

void FrmRefine::closeEvent(QCloseEvent* event) {
  // Saved ahead of the branches below, so that each way of closing keeps the position for
  // RegisterWorkbenchWindow to restore.
  QSettings().setValue("workbench/geometry", saveGeometry());
  // When the program is already quitting or the model has gone, running Quit again has nothing to
  // unload.
  if (QuitInProgress() || !Model()) {
    Detach();
    event->accept();
    return;
  }
  // The close box unloads the window as "Quit" does; not while a command
  // or a control event is under way.
  if (runner_.Running() || inEvent_ > 0) {
    event->ignore();
    return;
  }
  // Without a Quit command the session's workbench is dropped directly. Either way the Detach
  // below makes the window let go of the model before it closes.
  if (commands_.Has("frmRefine.mnuQuit")) RunCommand("mnuQuit");
  else session_.workbench.reset();
  Detach();
  event->accept();
}

void FrmRefine::BuildDesktopItems() {
  // Keys of the desktop: F1 for the help document, Ctrl+W closes as "Quit".
  QAction* help = new QAction("Help", this);
  help->setObjectName("helpContents");
  help->setShortcut(QKeySequence::HelpContents);
  connect(help, &QAction::triggered, this, [this] {
    // With the main window as parent, help takes its command path; otherwise the runner is called
    // directly, provided it is idle.
    if (auto* main = qobject_cast<Convert3Main*>(parentWidget())) main->RunCommand("mnuContents");
    else if (!runner_.Running()) runner_.Run("mnuContents");
  });
  addAction(help);
  if (QAction* quit = Action("mnuQuit")) quit->setShortcut(QKeySequence::Close);
  // Files dropped on the grids: reflections on the data grid, calibration
  // pairs on the standard grid.
  connect(grid_, &GridView::FileDropped, this, [this](const QString& path) { ImportDropped(true, path); });
  connect(grid1_, &GridView::FileDropped, this, [this](const QString& path) { ImportDropped(false, path); });
}

// The data grid takes more than one kind of file, so the command is guessed from the path; the
// standard grid has a single import.
void FrmRefine::ImportDropped(bool dataGrid, const QString& path) {
  ImportFile(dataGrid ? GuessGridImport(path) : std::string("mnuImportStd"), path);
}

bool FrmRefine::ImportFile(const std::string& command, const QString& path) {
  auto* desktop = dynamic_cast<DesktopPlatform*>(&session_.platform);
  // Tested before the file is preset, so that a refused import leaves no preset behind for a later
  // command to pick up.
  if (!desktop || runner_.Running() || inEvent_ > 0 || !Model() || !commands_.Has("frmRefine." + command)) return false;
  desktop->PresetFile(QFileInfo(path).absoluteFilePath().toStdString());
  bool ran = RunCommand(command);
  // Cleared once the command has returned, so the next import does not get this file again.
  desktop->ClearPresetFile();
  return ran;
}

void RegisterWorkbenchWindow(QtPlatform& platform, Session& session, Convert3Main& mainWindow) {
  Convert3Main* main = &mainWindow;
  // Only registers a function; the window is made when the platform calls it. The session and the
  // main window are held by reference and pointer, so both must still exist then.
  platform.RegisterWindow("frmRefine", [&session, main]() -> QWidget* {
    auto* w = new FrmRefine(session, main->Commands(), main->Runner());
    // Generated reflections: tick marks under the main window's pattern.
    QObject::connect(w, &FrmRefine::ReflectionsGenerated, main, [&session, main, w] {
      if (cell::Workbench* model = cell::GetWorkbench(session))
        main->SetGeneratedTicks(model->generated2Theta, w->CellWavelength());
    });
    // The cell's reflections under the pattern, following the cell; gone
    // with the window.
    QObject::connect(w, &FrmRefine::CellChanged, main, [main, w] {
      // The wavelength is read when the signal arrives, so a change in its box reaches the marks
      // along with the cell.
      main->SetCellTicks(w->CellShown(), w->CellSource(), w->CellWavelength());
    });
    QObject::connect(w, &QObject::destroyed, main, [main] { main->SetCellTicks(std::nullopt, {}, 0); });
    // The constructor's Refresh may have announced the cell before the connection above existed,
    // so the first marks are set by hand.
    main->SetCellTicks(w->CellShown(), w->CellSource(), w->CellWavelength());
    // The window works on what the main window owns: it goes with it, its
    // signals cut first (the main window is half destroyed by then).
    QObject::connect(main, &QObject::destroyed, w, [w] {
      w->disconnect();
      delete w;
    });
    // Where it was last; else beside the main window, where the screen has
    // room.
    if (w->restoreGeometry(QSettings().value("workbench/geometry").toByteArray())) {
      w->FitScreen();
      return w;
    }
    // Eight pixels to the right of the main window, and used just when the whole window fits on
    // the screen there; otherwise the window system chooses the place.
    QRect beside(main->frameGeometry().topRight() + QPoint(8, 0), w->size());
    QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
    if (screen && screen->availableGeometry().contains(beside)) w->move(beside.topLeft());
    return w;
  });
}

}  // namespace xandor::ui
