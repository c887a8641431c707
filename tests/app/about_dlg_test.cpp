// The About box: the version line and caption filled in when it opens, its layout in
// dialog units, OK, and that help requests do nothing.
#include "app/about_dlg.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWhatsThis>
#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "app/app_icon.h"
#include "workflow/app_strings.h"

namespace {

// Finds the label by the object name the dialog class publishes, so the tests do not depend on
// widget order; the result is null if no child has that name.
QLabel* VersionLabel(CAboutDlg& dlg) {
    return dlg.findChild<QLabel*>(QString::fromLatin1(CAboutDlg::kVersionLineName));
}
QPushButton* OkButton(CAboutDlg& dlg) {
    return dlg.findChild<QPushButton*>(QString::fromLatin1(CAboutDlg::kOkButtonName));
}

// Records which top-level windows are visible so a test can compare before and after a request; a
// What's This popup shows up as an extra entry.
std::set<QWidget*> VisibleWindows() {
    std::set<QWidget*> windows;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible()) windows.insert(w);
    }
    return windows;
}

// Before show() the label and caption still hold the template texts. Showing the box replaces them
// with this program's name and the project version, and leaves focus on OK.
TEST(AboutDlgTest, OpeningReplacesTheTemplateTextsWithTheRunningProgramsVersion) {
    CAboutDlg dlg;
    ASSERT_NE(VersionLabel(dlg), nullptr);
    EXPECT_EQ(VersionLabel(dlg)->text(), QStringLiteral("Sondrel Version 1.0"));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Sondrel"));

    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(VersionLabel(dlg)->text(),
              QStringLiteral("Brimlock Version " BRIMLOCK_PROJECT_VERSION));
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Brimlock"));
    EXPECT_EQ(dlg.focusWidget(), OkButton(dlg));
}

TEST(AboutDlgTest, ShowsTheVersionOfTheFileItReads) {
    struct Case {
        std::string file;
        QString line;
    };
    const Case cases[] = {
        {BRIMLOCK_FIXTURE_2_10_0_300, QStringLiteral("Brimlock Version 2.10.0.300")},
        {BRIMLOCK_FIXTURE_BARE, QStringLiteral("Brimlock Version 0.0.0.0")},
        {BRIMLOCK_SOURCE_DIR "/CMakeLists.txt", QStringLiteral("Brimlock Version 0.0.0.0")},
        {BRIMLOCK_SOURCE_DIR "/no-such-file", QStringLiteral("Brimlock Version 0.0.0.0")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CAboutDlg dlg(nullptr, c.file);
        EXPECT_TRUE(dlg.OnInitDialog());
        EXPECT_EQ(VersionLabel(dlg)->text(), c.line);
        EXPECT_EQ(dlg.windowTitle(), QStringLiteral("About Brimlock"));
    }
}

// German formatting groups thousands with a dot, so locale-aware formatting would turn 65535 into
// "65.535"; the expected texts show that FormatVersion ignores the default locale.
TEST(AboutDlgTest, VersionTextHasNoLeadingZerosNorGrouping) {
    // A locale that groups thousands must not change the numbers.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        VersionNumbers version;
        QString text;
    };
    const Case cases[] = {
        {{2, 10, 0, 300}, QStringLiteral("2.10.0.300")},
        {{0, 0, 0, 0}, QStringLiteral("0.0.0.0")},
        {{1, 0, 0, 5}, QStringLiteral("1.0.0.5")},
        {{65535, 4096, 12345, 1000}, QStringLiteral("65535.4096.12345.1000")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CAboutDlg::FormatVersion(c.version), c.text);
    }
    // This restore still runs after a failed EXPECT, because EXPECT does not leave the test, so
    // the German locale does not carry into later tests.
    QLocale::setDefault(saved);
}

TEST(AboutDlgTest, VersionLineKeepsBothBlanksAroundAMissingWord) {
    // A null word still leaves one blank on each side, so two spaces separate the name from the
    // number.
    EXPECT_EQ(CAboutDlg::VersionLine(QString(), {1, 0, 0, 5}), QStringLiteral("Brimlock  1.0.0.5"));
    EXPECT_EQ(CAboutDlg::VersionLine(QStringLiteral("Version"), {2, 10, 0, 300}),
              QStringLiteral("Brimlock Version 2.10.0.300"));
}

TEST(AboutDlgTest, LayoutFollowsTheDialogFontsBaseUnits) {
    CAboutDlg dlg;
    const QFontMetrics metrics(dlg.font());
    // Average character width, rounded half up. The 52 letters measure twice the average per 26,
    // so (w/26 + 1)/2 halves it; for example, a width of 364 px gives 364/26 = 14, then (14 + 1)/2
    // = 7.
    const int baseX = (metrics.horizontalAdvance(
                           QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz")) /
                           26 +
                       1) /
                      2;
    const int baseY = metrics.height();
    // Dialog units: a horizontal unit is a quarter of baseX and a vertical unit an eighth of
    // baseY, rounded to nearest. With baseX 7, 235 units give 235*7/4 = 411.25, so 411 px.
    auto px = [](int du, int base, int divisor) {
        return static_cast<int>(std::lround(static_cast<double>(du) * base / divisor));
    };
    const QRect expectedLine(px(40, baseX, 4), px(10, baseY, 8), px(188, baseX, 4),
                             px(8, baseY, 8));
    const QRect expectedOk(px(178, baseX, 4), px(32, baseY, 8), px(50, baseX, 4), px(16, baseY, 8));

    EXPECT_EQ(dlg.size(), QSize(px(235, baseX, 4), px(55, baseY, 8)));
    // Equal minimum and maximum sizes mean the box cannot be resized.
    EXPECT_EQ(dlg.minimumSize(), dlg.maximumSize());  // fixed size
    EXPECT_EQ(VersionLabel(dlg)->geometry(), expectedLine);
    EXPECT_EQ(OkButton(dlg)->geometry(), expectedOk);
    EXPECT_TRUE(OkButton(dlg)->isDefault());
    EXPECT_EQ(VersionLabel(dlg)->textFormat(), Qt::PlainText);
}

TEST(AboutDlgTest, OkAndEnterClose) {
    // Runs once with a mouse click and once with Return on the button; both must accept and hide
    // the box.
    for (bool useEnter : {false, true}) {
        SCOPED_TRACE(useEnter ? "Enter" : "click");
        CAboutDlg dlg;
        dlg.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
        if (useEnter) {
            QTest::keyClick(OkButton(dlg), Qt::Key_Return);
        } else {
            QTest::mouseClick(OkButton(dlg), Qt::LeftButton);
        }
        EXPECT_EQ(dlg.result(), QDialog::Accepted);
        EXPECT_FALSE(dlg.isVisible());
    }
}

TEST(AboutDlgTest, HelpRequestsDoNothing) {
    CAboutDlg dlg;
    dlg.setWindowModality(Qt::NonModal);
    // Help that could be shown if a request got through: What's This text on OK, and
    // help keys bound in the box's window.
    QPushButton* ok = OkButton(dlg);
    ok->setWhatsThis(QStringLiteral("help text"));
    QAction helpAction;
    helpAction.setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::Key_Help)});
    dlg.addAction(&helpAction);
    QSignalSpy helpSpy(&helpAction, &QAction::triggered);

    dlg.show();
    dlg.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    // The requests below go to OK, so it must hold focus, as it does when the box opens.
    ASSERT_EQ(QApplication::focusWidget(), ok);
    // The snapshot is taken after the box is shown, so only windows that a request opens count as
    // new.
    const std::set<QWidget*> windowsBefore = VisibleWindows();

    struct Request {
        const char* name;
        std::function<void()> send;
    };
    const Request requests[] = {
        {"F1 on OK", [&] { QTest::keyClick(ok, Qt::Key_F1); }},
        {"Shift+F1 on OK", [&] { QTest::keyClick(ok, Qt::Key_F1, Qt::ShiftModifier); }},
        {"Help key on OK", [&] { QTest::keyClick(ok, Qt::Key_Help); }},
        {"F1 on the box", [&] { QTest::keyClick(&dlg, Qt::Key_F1); }},
        {"What's This event on OK",
         [&] {
             QEvent whatsThis(QEvent::WhatsThis);
             QApplication::sendEvent(ok, &whatsThis);
         }},
    };
    // Processing events after each request lets queued shortcut and popup work run before the
    // checks. A result of 0 is both the starting value and Rejected, so the check only rules out
    // acceptance. Hiding any text and clearing the spy keeps one failure from spilling into the
    // next request.
    for (const Request& request : requests) {
        SCOPED_TRACE(request.name);
        request.send();
        QApplication::processEvents();
        EXPECT_EQ(helpSpy.count(), 0);
        EXPECT_EQ(VisibleWindows(), windowsBefore);  // no What's This popup
        EXPECT_TRUE(dlg.isVisible());
        EXPECT_EQ(dlg.result(), 0);
        QWhatsThis::hideText();
        helpSpy.clear();
    }
}

TEST(AboutDlgTest, HelpCheckCanSeeHelpOutsideTheBox) {
    // The same key and What's This text on a plain window do act, so the check above
    // would notice help getting through.
    QWidget window;
    auto* button = new QPushButton(QStringLiteral("OK"), &window);
    button->setWhatsThis(QStringLiteral("help text"));
    QAction helpAction;
    helpAction.setShortcuts({QKeySequence(Qt::Key_F1), QKeySequence(Qt::Key_Help)});
    window.addAction(&helpAction);
    QSignalSpy helpSpy(&helpAction, &QAction::triggered);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    const std::set<QWidget*> windowsBefore = VisibleWindows();

    QTest::keyClick(button, Qt::Key_F1);
    QTest::keyClick(button, Qt::Key_Help);
    QTest::keyClick(button, Qt::Key_F1, Qt::ShiftModifier);
    QApplication::processEvents();

    // F1 and the Help key each fire the action once, while Shift+F1 does not match the plain F1
    // shortcut, so the count is 2; the extra visible window is the What's This text.
    EXPECT_EQ(helpSpy.count(), 2);
    EXPECT_NE(VisibleWindows(), windowsBefore);
    QWhatsThis::hideText();
}

// The icon must not be null and must render at a full 256x256. Every string id from kIdsAboutBox
// to kIdsStartFailed inclusive must be non-empty, while ids 109 and 0 come back as empty strings
// rather than failing.
TEST(AboutDlgTest, IconAndStringsAreBuiltIn) {
    const QIcon icon = LoadAppIcon();
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(QSize(256, 256)).size(), QSize(256, 256));
    for (int id = kIdsAboutBox; id <= kIdsStartFailed; ++id)
        EXPECT_FALSE(LoadAppString(id).empty()) << id;
    EXPECT_EQ(LoadAppString(109), "");
    EXPECT_EQ(LoadAppString(0), "");
}

}  // namespace
