#include "tests/support/TestSupport.h"
#include "widgets/UiLanguage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTranslator>
#include <QXmlStreamReader>
#include <gtest/gtest.h>

namespace {

struct TsMessage {
    QString context;
    QString source;
    QString translation;
    QString type; // "unfinished", "vanished", "obsolete" or empty when done
    bool numerus = false;
};

// Every message of the translation file kept in the tree, in file order.
std::vector<TsMessage> ReadTsFile(const QString &path, QString *error)
{
    std::vector<TsMessage> messages;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return messages;
    }
    QXmlStreamReader xml(&file);
    QString context;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("name")) {
            context = xml.readElementText();
        } else if (xml.name() == QLatin1String("message")) {
            TsMessage message;
            message.context = context;
            message.numerus =
                xml.attributes().value(QLatin1String("numerus")) == QLatin1String("yes");
            while (xml.readNextStartElement()) {
                if (xml.name() == QLatin1String("source")) {
                    message.source = xml.readElementText();
                } else if (xml.name() == QLatin1String("translation")) {
                    message.type = xml.attributes().value(QLatin1String("type")).toString();
                    message.translation =
                        xml.readElementText(QXmlStreamReader::IncludeChildElements);
                } else {
                    xml.skipCurrentElement();
                }
            }
            messages.push_back(message);
        }
    }
    if (xml.hasError())
        *error = xml.errorString();
    return messages;
}

QString TsFile()
{
    return QStringLiteral(PRTOOL_SOURCE_DIR "/translations/prtool_ko.ts");
}

QString KoreanLocaleFile(const ScopedWorkDir &dir)
{
    WriteFileBytes(dir.File("locale"), "LANG=ko_KR.UTF-8\n");
    return dir.File("locale");
}

// The menu's first button and a standard button of Qt's own, as the two
// translations give them.
QString ProgramText()
{
    return QCoreApplication::translate("CSelect", "&Logo Download");
}
QString QtText()
{
    return QCoreApplication::translate("QPlatformTheme", "Cancel");
}

TEST(UiLanguage, ProgramTranslationIsBuiltIntoTheExecutable)
{
    // Nothing but the executable itself: no .qm file on disk is looked at.
    ASSERT_TRUE(ProgramTranslationPath().startsWith(QLatin1Char(':')));
    ASSERT_TRUE(QFile::exists(ProgramTranslationPath()));
    QTranslator translator;
    ASSERT_TRUE(translator.load(ProgramTranslationPath()));
    EXPECT_EQ(translator.language(), QStringLiteral("ko_KR"));
    EXPECT_EQ(translator.translate("CSelect", "&Logo Download"), QString::fromUtf8("로고 전송"));
}

// Installed, the program finds its translation in share/prtool/translations
// beside its bin folder and prefers it; without one it keeps the built-in copy.
TEST(UiLanguage, InstalledTranslationBesideTheProgramIsPreferred)
{
    QTemporaryDir prefix;
    ASSERT_TRUE(prefix.isValid());
    const QString bin = prefix.filePath("bin");
    ASSERT_TRUE(QDir().mkpath(bin));
    EXPECT_EQ(ProgramTranslationPathFor(bin), BuiltInTranslationPath());

    const QString folder = prefix.filePath("share/prtool/translations");
    ASSERT_TRUE(QDir().mkpath(folder));
    // A folder of that name is not a translation.
    ASSERT_TRUE(QDir().mkpath(folder + "/prtool_ko.qm"));
    EXPECT_EQ(ProgramTranslationPathFor(bin), BuiltInTranslationPath());
    ASSERT_TRUE(QDir().rmdir(folder + "/prtool_ko.qm"));

    ASSERT_TRUE(QFile::copy(BuiltInTranslationPath(), folder + "/prtool_ko.qm"));
    const QString installed = ProgramTranslationPathFor(bin);
    EXPECT_EQ(installed, QDir::cleanPath(folder + "/prtool_ko.qm"));
    QTranslator translator;
    ASSERT_TRUE(translator.load(installed));
    EXPECT_EQ(translator.translate("CSelect", "&Logo Download"), QString::fromUtf8("로고 전송"));
}

// One process switches back and forth, as the tests do: each call leaves
// exactly the translations of the language the system has now.
TEST(UiLanguage, KoreanSystemInstallsBothTranslationsOtherSystemsRemoveThem)
{
    ScopedWorkDir dir;
    const QString korean = KoreanLocaleFile(dir);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        {
            ScopedSystemLocale system(korean);
            EXPECT_TRUE(InstallUiLanguage());
            EXPECT_EQ(ProgramText(), QString::fromUtf8("로고 전송"));
            EXPECT_EQ(QtText(), QString::fromUtf8("취소"));
            // Installing again adds no second copy: the one removal below
            // takes the Korean texts away.
            EXPECT_TRUE(InstallUiLanguage());
            EXPECT_EQ(ProgramText(), QString::fromUtf8("로고 전송"));
        }
        ScopedSystemLocale english(QStringLiteral("/nonexistent"));
        EXPECT_FALSE(InstallUiLanguage());
        EXPECT_EQ(ProgramText(), QStringLiteral("&Logo Download"));
        EXPECT_EQ(QtText(), QStringLiteral("Cancel"));
    }
}

// The file kept in the tree is complete: every text a dialog shows has its
// Korean text, and the program's built-in copy gives exactly that text.
TEST(UiLanguage, EveryMessageOfTheTranslationFileIsTranslated)
{
    QString error;
    const std::vector<TsMessage> messages = ReadTsFile(TsFile(), &error);
    ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    ASSERT_FALSE(messages.empty());

    ScopedWorkDir dir;
    ScopedSystemLocale korean(KoreanLocaleFile(dir));
    QSet<QString> seen;
    for (const TsMessage &m : messages) {
        SCOPED_TRACE(testing::Message()
                     << m.context.toStdString() << ": " << m.source.toStdString());
        EXPECT_FALSE(m.context.isEmpty());
        EXPECT_FALSE(m.source.isEmpty());
        EXPECT_TRUE(m.type.isEmpty()) << "translation type " << m.type.toStdString();
        EXPECT_FALSE(m.numerus);
        EXPECT_FALSE(m.translation.isEmpty());
        EXPECT_FALSE(seen.contains(m.context + QChar(0) + m.source)) << "twice";
        seen.insert(m.context + QChar(0) + m.source);
        EXPECT_EQ(QCoreApplication::translate(m.context.toUtf8().constData(),
                                              m.source.toUtf8().constData()),
                  m.translation);
    }
}

// The file is what lupdate keeps of it: every tr() text of the program's
// sources is in it, with its Korean text, and nothing that has left them.
TEST(UiLanguage, TranslationFileHoldsEveryTrTextOfTheSources)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString copy = dir.filePath(QStringLiteral("prtool_ko.ts"));
    ASSERT_TRUE(QFile::copy(TsFile(), copy));
    QProcess update;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUPDATE"), QStringLiteral(PRTOOL_LUPDATE));
    update.setProcessEnvironment(env);
    update.start(QStringLiteral(PRTOOL_SOURCE_DIR "/scripts/update-translations"), {copy});
    ASSERT_TRUE(update.waitForFinished(120000));
    EXPECT_EQ(update.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(update.exitCode(), 0) << update.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFileBytes(copy), ReadFileBytes(TsFile()));
}

} // namespace
