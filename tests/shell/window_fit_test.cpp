// The window's font picked from what the system draws, and the window wholly inside its
// screen's available area.
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>

#include "shell/window_font.h"
#include "shell/window_placement.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

// Mended: a Wine prefix as Wine makes it has neither Microsoft Sans Serif nor Tahoma, and the
// boxes drew no text at all.
TEST(WindowFont, IsTheFirstTheSystemCanDrawElseThePlatformsOwn) {
    const QStringList preferred{"Microsoft Sans Serif", "Tahoma"};
    const QStringList installed{"Marlett", "DejaVu Sans", "Liberation Sans"};
    struct Case {
        QStringList usable;
        const char* platformFont;
        const char* picked;
    };
    const Case cases[] = {
        {{"Microsoft Sans Serif", "Tahoma", "Segoe UI"}, "Segoe UI", "Microsoft Sans Serif"},
        {{"Tahoma", "Segoe UI"}, "Segoe UI", "Tahoma"},                 // an older Windows
        {{"Segoe UI", "DejaVu Sans"}, "Segoe UI", "Segoe UI"},          // neither: the UI font
        {{"DejaVu Sans", "Liberation Sans"}, "Tahoma", "DejaVu Sans"},  // a stock Wine prefix
        {{}, "Tahoma", "Tahoma"},                                       // nothing better
    };
    for (const auto& c : cases) {
        const QString picked =
            pickWindowFamily(preferred, c.platformFont, installed,
                             [&](const QString& family) { return c.usable.contains(family); });
        EXPECT_EQ(picked, c.picked) << c.usable.join(", ").toStdString();
    }
}

TEST(WindowFont, ASymbolOrMissingFamilyDrawsNoText) {
    EXPECT_FALSE(drawsLatinText(QString()));
    EXPECT_FALSE(drawsLatinText(QStringLiteral("No Such Family Anywhere")));
}

TEST_F(WindowTest, EveryControlAsksForTheFontPicked) {
    useDrawableFont(*form);
    for (QWidget* widget :
         {static_cast<QWidget*>(ui().ComboBox1), static_cast<QWidget*>(ui().Edit1)}) {
        EXPECT_NE(widget->font().family(), "MS Sans Serif") << widget->objectName().toStdString();
    }
}

// Mended: the window opened at the layout's place whatever the screen, so at 150 % scaling its
// bottom lay under the task bar, out of reach.
TEST(WindowPlacement, MovesTheFrameIntoTheAreaAsLittleAsItTakes) {
    const QRect area(0, 0, 1066, 640);  // 1600 × 1000 at 150 %, less the task bar
    const struct {
        QRect frame;
        QPoint placed;
    } cases[] = {
        {{224, 131, 670, 597}, {224, 43}},  // the layout's place: moved up, not across
        {{10, 10, 670, 597}, {10, 10}},     // fits: stays
        {{-50, -20, 670, 597}, {0, 0}},     // above and left of the area
        {{900, 300, 670, 597}, {396, 43}},  // right of it
        {{224, 131, 670, 900}, {224, 0}},   // taller than the area: its title bar in it
        {{224, 131, 1200, 900}, {0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(placedWithin(c.frame, area).topLeft(), c.placed);
        EXPECT_EQ(placedWithin(c.frame.translated(1600, 0), area.translated(1600, 0)).topLeft(),
                  c.placed + QPoint(1600, 0))
            << "on a second screen";
    }
}

TEST_F(WindowTest, AWindowLargerThanTheAreaScrollsAndNothingIsOutOfReach) {
    const QSize layout = form->size();
    const QSize margins = form->frameGeometry().size() - form->size();
    const QRect area(100, 50, 500, 420);
    fitWithin(*form, area);
    EXPECT_TRUE(area.contains(form->frameGeometry())) << "wholly inside the area";
    EXPECT_EQ(form->size(), area.size() - margins);
    EXPECT_EQ(form->minimumSize(), form->maximumSize()) << "still of a fixed size";
    auto* scroll = form->findChild<QScrollArea*>("windowScrollArea");
    ASSERT_NE(scroll, nullptr);
    EXPECT_EQ(scroll->widget()->size(), layout) << "the controls keep their places";
    // Each control, the status line included, can be scrolled into view.
    for (QWidget* control :
         {static_cast<QWidget*>(ui().StatusBar1), static_cast<QWidget*>(ui().Memo2),
          static_cast<QWidget*>(ui().ComboBox1)}) {
        EXPECT_TRUE(control->isVisible()) << control->objectName().toStdString();
        scroll->ensureWidgetVisible(control, 0, 0);
        const QRect shown(control->mapTo(scroll->viewport(), QPoint(0, 0)), control->size());
        EXPECT_TRUE(scroll->viewport()->rect().intersects(shown))
            << control->objectName().toStdString();
    }
    EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);
    // A window that fits is only moved.
    WindowHarness fits;
    const QRect large(0, 0, 1920, 1040);
    fitWithin(*fits.form, large);
    EXPECT_EQ(fits.form->findChild<QScrollArea*>("windowScrollArea"), nullptr);
    EXPECT_TRUE(large.contains(fits.form->frameGeometry()));
}

}  // namespace
}  // namespace shell::testing
