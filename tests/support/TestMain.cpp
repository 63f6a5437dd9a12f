#include "widgets/UiLanguage.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

namespace {

// A test that fakes the system's language and leaves without putting the
// dialogs' translations back would make the next test's dialogs speak it:
// after each test they follow the system's language again.
class UiLanguageReset : public ::testing::EmptyTestEventListener {
    void OnTestEnd(const ::testing::TestInfo &) override { InstallUiLanguage(); }
};

} // namespace

int main(int argc, char **argv)
{
    // Headless: no display is needed, whatever the environment says.
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    // As the program's start does.
    InstallUiLanguage();
    ::testing::UnitTest::GetInstance()->listeners().Append(new UiLanguageReset);
    return RUN_ALL_TESTS();
}
