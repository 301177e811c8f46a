// The program's window carries icon 107 as the entry point installs it: every
// window size the generator drew, each with the drawn pixels, on the widget and
// on the window Qt hands the window system.

#include <QIcon>
#include <QWindow>

#include "platform/qt/program_icon.h"
#include "tests/main_window_fixture.h"
#include "tools/pictures.h"

namespace {

class ProgramIconTest : public MainWindowTest {
protected:
    void SetUp() override
    {
        platform::installProgramIcon();
        MainWindowTest::SetUp();
    }
    void TearDown() override
    {
        MainWindowTest::TearDown();
        QApplication::setWindowIcon(QIcon());
    }
};

TEST_F(ProgramIconTest, WindowCarriesEveryWindowSizeWithTheDrawnPixels)
{
    ASSERT_NE(dialog()->windowHandle(), nullptr);
    for (const QIcon& icon : {dialog()->windowIcon(), dialog()->windowHandle()->icon()}) {
        ASSERT_FALSE(icon.isNull());
        QList<int> sizes;
        for (const QSize& s : icon.availableSizes()) sizes.push_back(s.width());
        std::sort(sizes.begin(), sizes.end());
        EXPECT_EQ(sizes, QList<int>(pictures::kWindowIconSizes.begin(), pictures::kWindowIconSizes.end()));
        for (int size : pictures::kWindowIconSizes) {
            SCOPED_TRACE(size);
            const QImage shown = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_RGB32);
            const pictures::IndexedImage drawn = pictures::iconPicture(size);
            ASSERT_EQ(shown.size(), QSize(size, size));
            int differing = 0;
            for (int y = 0; y < size; ++y)
                for (int x = 0; x < size; ++x) {
                    const pictures::Rgb c = drawn.colourAt(x, y);
                    differing += shown.pixel(x, y) != qRgb(c.r, c.g, c.b);
                }
            EXPECT_EQ(differing, 0);
        }
    }
}

}  // namespace
