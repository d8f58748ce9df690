// Every window of the program, shown at its own size and the default font: each visible caption has
// room for its text. A caption is cut when its text is wider (or taller) than the part of the widget
// that draws it, or when that part reaches beyond a parent that clips it. Scrolled contents (grids,
// the memo) are seen through their viewport by design and are not judged against it.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QStyleOptionHeader>

#include <functional>

#include "Screenshot.h"
#include "TestEnv.h"
#include "alerts/SMSFrm.h"
#include "app/Startup.h"
#include "app/VexoLoggerUIF.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "config/KVAdConfigForm.h"
#include "graph/AllMeters.h"
#include "graph/ChartForm.h"
#include "graph/MeterStatusForm.h"
#include "graph/PAGAForm.h"
#include "library/MeterLibraryForm.h"
#include "tools/MeterConfigForm.h"
#include "tools/PWForm.h"
#include "tools/PasswordFile.h"
#include "tools/SCBoard.h"
#include "tools/SetParity.h"
#include "tools/SetRTOFrm.h"

namespace {

QString S(const char* s) { return QString::fromLatin1(s); }

QByteArray crlf(const QStringList& lines) {
  QByteArray out;
  for (const QString& l : lines) out += l.toLatin1() + "\r\n";
  return out;
}

struct Caption {
  QWidget* widget;
  QString text;
  QRect need;   // where the text is drawn, at its full size, in the widget's coordinates
  QRect room;   // the part of the widget that draws it
};

QString Describe(const QWidget* w) {
  return QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') +
         (w->objectName().isEmpty() ? S("(unnamed)") : w->objectName());
}

// The rectangle of a text of this size inside room, placed as the widget's alignment places it; a
// text larger than room sticks out of it.
QRect Place(const QSize& text, const QRect& room, Qt::Alignment align) {
  return QStyle::alignedRect(Qt::LeftToRight, align, text, room);
}

// The captions a widget draws itself, with the room each has. Widgets without a caption give none.
QList<Caption> CaptionsOf(QWidget* w) {
  QList<Caption> out;
  const QFontMetrics fm(w->font());
  if (auto* b = qobject_cast<QPushButton*>(w)) {
    if (b->text().isEmpty()) return out;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    opt.icon = b->icon();
    opt.iconSize = b->iconSize();
    opt.features = b->isFlat() ? QStyleOptionButton::Flat : QStyleOptionButton::None;
    // Inside the frame, the style's button margin keeps the text off the frame: a text that touches it
    // reads as cut.
    const int margin = b->style()->pixelMetric(QStyle::PM_ButtonMargin, &opt, b) / 2;
    QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b).adjusted(margin, 0, -margin, 0);
    if (!b->icon().isNull()) room.setLeft(room.left() + b->iconSize().width() + 4);
    const QSize text = fm.size(Qt::TextShowMnemonic, b->text());
    out << Caption{b, b->text(), Place(text, room, Qt::AlignCenter), room};
  } else if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) {
    auto* b = static_cast<QAbstractButton*>(w);
    if (b->text().isEmpty()) return out;
    QStyleOptionButton opt;
    opt.initFrom(b);
    opt.text = b->text();
    const bool check = qobject_cast<QCheckBox*>(w) != nullptr;
    const QRect room = b->style()->subElementRect(check ? QStyle::SE_CheckBoxContents : QStyle::SE_RadioButtonContents, &opt, b);
    const QSize text = fm.size(Qt::TextShowMnemonic, b->text());
    out << Caption{b, b->text(), Place(text, room, Qt::AlignLeft | Qt::AlignVCenter), room};
  } else if (auto* l = qobject_cast<QLabel*>(w)) {
    if (l->text().isEmpty() || !l->pixmap().isNull() || l->movie()) return out;
    // A label's size hint is its text's size plus margins, indent and frame; a word-wrapped label needs
    // the height its width gives it.
    QSize need = l->sizeHint();
    if (l->wordWrap()) need = QSize(std::min(l->minimumSizeHint().width(), l->width()), l->heightForWidth(l->width()));
    const QRect room = l->rect();
    out << Caption{l, l->text(), Place(need, room, l->alignment()), room};
  } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
    if (g->title().isEmpty()) return out;
    QStyleOptionGroupBox opt;
    opt.initFrom(g);
    opt.text = g->title();
    opt.lineWidth = 1;
    opt.textAlignment = g->alignment();
    opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (g->isCheckable()) opt.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (g->isFlat()) opt.features |= QStyleOptionFrame::Flat;
    const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g);
    out << Caption{g, g->title(), QRect(label.topLeft(), fm.size(Qt::TextShowMnemonic, g->title())), g->rect()};
  } else if (auto* h = qobject_cast<QHeaderView*>(w)) {
    // Column and row headings: each visible section holds its heading beside the style's margins.
    const int margin = h->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, h);
    const QFontMetrics hf(h->font());
    for (int i = 0; i < h->count(); ++i) {
      if (h->isSectionHidden(i) || h->sectionSize(i) <= 0) continue;
      const QString text = h->model()->headerData(i, h->orientation(), Qt::DisplayRole).toString();
      if (text.isEmpty()) continue;
      // Sections scrolled wholly or partly out of the header are seen through it by design.
      const int at = h->sectionViewportPosition(i);
      if (at < 0 || at + h->sectionSize(i) > (h->orientation() == Qt::Horizontal ? h->width() : h->height())) continue;
      const QRect section = h->orientation() == Qt::Horizontal ? QRect(at, 0, h->sectionSize(i), h->height())
                                                               : QRect(0, at, h->width(), h->sectionSize(i));
      const QRect room = section.adjusted(margin, 0, -margin, 0);
      out << Caption{h, text, Place(hf.size(0, text), room, Qt::AlignCenter), room};
    }
  } else if (auto* mb = qobject_cast<QMenuBar*>(w)) {
    // Menu titles: each sits in the bar itself, not in the overflow button of a bar too narrow.
    for (QAction* a : mb->actions()) {
      if (!a->isVisible() || a->text().isEmpty()) continue;
      const QRect g = mb->actionGeometry(a);
      out << Caption{mb, a->text(), g.isEmpty() ? QRect(mb->width(), 0, 1, 1) : g, mb->rect()};
    }
  }
  return out;
}

// Everything cut in one shown window; checked counts the captions looked at.
QStringList CutCaptions(QWidget* window, int& checked) {
  QStringList cuts;
  checked = 0;
  QList<QWidget*> widgets = window->findChildren<QWidget*>();
  widgets.prepend(window);
  for (QWidget* w : widgets) {
    if (w->window() != window || !w->isVisibleTo(window)) continue;
    for (const Caption& c : CaptionsOf(w)) {
      ++checked;
      QString why;
      if (!c.room.contains(c.need))
        why = S("needs %1x%2, has %3x%4").arg(c.need.width()).arg(c.need.height()).arg(c.room.width()).arg(c.room.height());
      // The text must also be inside every parent up to the window, unless a scroll area shows it.
      QRect r = c.need.intersected(c.room);
      for (QWidget* p = w; why.isEmpty() && p != window; p = p->parentWidget()) {
        QWidget* parent = p->parentWidget();
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent ? parent->parentWidget() : nullptr); area && area->viewport() == parent) break;
        r.translate(p->pos());
        if (!parent->rect().contains(r)) why = S("reaches out of %1").arg(Describe(parent));
      }
      if (!why.isEmpty()) cuts << S("%1: %2 \"%3\" %4").arg(window->windowTitle(), Describe(w), c.text, why);
    }
  }
  return cuts;
}

void ExpectNoCutCaptions(QWidget* window) {
  ASSERT_TRUE(window->isVisible()) << Describe(window).toStdString();
  QApplication::processEvents();
  int checked = 0;
  const QStringList cuts = CutCaptions(window, checked);
  EXPECT_GT(checked, 0) << Describe(window).toStdString() << " shows no caption";
  for (const QString& cut : cuts) ADD_FAILURE() << cut.toStdString();
}

}  // namespace

// The check itself, on widgets that are cut and widgets that are not.
TEST(CaptionCheck, TellsCutTextFromTextThatFits) {
  struct Case {
    const char* what;
    std::function<QWidget*(QWidget*)> make;
    bool cut;
  } const cases[] = {
      {"button narrower than its text", [](QWidget* p) { auto* b = new QPushButton(S("Temperature"), p); b->setFixedWidth(40); return b; }, true},
      {"button sized from its text", [](QWidget* p) { auto* b = new QPushButton(S("Temperature"), p); b->resize(b->sizeHint()); return b; }, false},
      {"label narrower than its text", [](QWidget* p) { auto* l = new QLabel(S("Flow Meter Units:"), p); l->resize(40, 20); return l; }, true},
      {"word-wrapped label too short", [](QWidget* p) { auto* l = new QLabel(S("one two three four five six"), p); l->setWordWrap(true); l->resize(60, 14); return l; }, true},
      {"word-wrapped label tall enough", [](QWidget* p) { auto* l = new QLabel(S("one two three four five six"), p); l->setWordWrap(true); l->resize(60, l->heightForWidth(60)); return l; }, false},
      {"check box narrower than its text", [](QWidget* p) { auto* c = new QCheckBox(S("Display Log On Screen"), p); c->resize(60, 20); return c; }, true},
      {"label beyond its window's edge", [](QWidget* p) { auto* l = new QLabel(S("Log Interval"), p); l->adjustSize(); l->move(p->width() - 10, 0); return l; }, true},
  };
  for (const Case& c : cases) {
    QWidget window;
    window.resize(300, 100);
    QWidget* w = c.make(&window);
    window.show();
    int checked = 0;
    const QStringList cuts = CutCaptions(&window, checked);
    EXPECT_EQ(checked, 1) << c.what;
    EXPECT_EQ(!cuts.isEmpty(), c.cut) << c.what << ": " << cuts.join(S("; ")).toStdString() << " " << w->width();
  }
}

// The running program: online with meters whose parameters fill the spot-check buttons, a few rounds
// logged (graph, status grid and bars have data), then offline, each other window in turn.
TEST(Captions, EveryWindowHasRoomForItsCaptions) {
  TestEnv env{true};
  const QString userRel = S("home/Documents/ZelmorCorp/DireveVizavo/");
  QDir().mkpath(env.path(userRel));
  // Flow, Fluid Temp, Pressure, Flow (of another type) and Temperature: the longest spot-check captions.
  env.write(userRel + S("ZLMLConfig.txt"), crlf({"V2.22", "TRUE", "FALSE", "5", "1", "4", "5", "6", "9", "20", "-1", "L", "R", "L", "R", "L"}));
  env.write(userRel + S("AdConfig.txt"),
            crlf({"Ad2.nn", "-1000", "0", "200", "200", "1", "OTH", "Local", "TRUE", " A : OTHERMETERS", "3",  //
                  "F", "1", "10", "30", "Boiler", "P", "2", "1", "5", "Mains", "T", "3", "-6", "0", "ColdStore"}));
  env.write(userRel + S("OtherMeters.txt"), crlf({"1\tF\t20", "2\tP\t2.5", "3\tT\t-4"}));
  UseLocale("en_US");
  InstallDeviceLibrary(env, S("run"));
  QDir::setCurrent(env.path(S("run")));
  CreateForms({S("direvevizavo")});
  VexoLoggerUIF->show();
  VexoLoggerUIF->FormShow();

  VexoLoggerUIF->menuOnLineClick();
  ASSERT_TRUE(VexoLoggerUIF->StartLog->isEnabled());
  Clock::SetOnWait([](int) {
    if (ChartForm->Store.PointCount() >= 3 && Logging) VexoLoggerUIF->StopLogClick();
  });
  VexoLoggerUIF->StartLogClick();
  Clock::SetOnWait({});
  for (QWidget* w : std::initializer_list<QWidget*>{VexoLoggerUIF, ChartForm, MeterStatusForm, AllMeters}) {
    SCOPED_TRACE(w->windowTitle().toStdString());
    ExpectNoCutCaptions(w);
  }

  // Offline, each other window in turn; scripts/screenshots keeps a picture of those that have no
  // picture of their own from a test that fills them.
  VexoLoggerUIF->menuOfflineClick();
  // With a password in force the password window stays up and asks for it (without, it closes at once).
  ASSERT_TRUE(WritePWRecord(PWDefault));
  const std::pair<QWidget*, const char*> windows[] = {
      {KVAdConfigForm, nullptr},       {MeterLibraryForm, nullptr},      {PAGAForm, "axis-allocation.png"},
      {SMSFrm, "warning-messages.png"}, {SetRTOFrm, nullptr},            {SetParity, "parity.png"},
      {MeterConfigForm, "renumbering.png"}, {SCBoard, "sc-board.png"}, {PWForm, "password.png"}};
  for (const auto& [w, picture] : windows) {
    SCOPED_TRACE(Describe(w).toStdString());
    w->show();
    ExpectNoCutCaptions(w);
    if (picture) Screenshot(w, QString::fromLatin1(picture));
    w->hide();
  }
}
