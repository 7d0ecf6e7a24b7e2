/*
 * Feeds small text definitions to the real generator executable and checks what comes back.
 * Generate writes the input to a temporary directory, runs the tool as a child process and hands
 * back exit code, error output and the generated source. One test reads that source for escaping
 * and missing languages, the other reads the errors for their line numbers.
 */
#include "support/TestSupport.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The source stays empty unless the run ended with exit code 0.
struct Generated {
    int exitCode = -1;
    QString errors;
    QString source;
};

Generated Generate(const QByteArray& data)
{
    QTemporaryDir dir;
    const QString input = dir.filePath(QStringLiteral("SampleTexts.texts"));
    OstrelTest::WriteFile(input, data);
    QProcess process;
    process.start(QStringLiteral(OSTREL_TEXTGEN),
                  { input, dir.filePath(QStringLiteral("SampleTexts.h")), dir.filePath(QStringLiteral("SampleTexts.cpp")),
                    QStringLiteral("Sample"), QStringLiteral("SampleTexts"), QStringLiteral("SampleTexts.h"),
                    QStringLiteral("Sample.SampleTexts") });
    process.waitForFinished(10000);
    Generated run;
    // A crashed run becomes -1, which matches neither the 0 nor the 1 the tests expect.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    // Must be read before returning, because the directory is deleted with dir.
    if (run.exitCode == 0)
        run.source = QString::fromUtf8(OstrelTest::ReadFile(dir.filePath(QStringLiteral("SampleTexts.cpp"))));
    return run;
}

} // namespace

TEST(TextGen, KeepsQuotesBackslashesAndContinuedLines)
{
    // The continued French line ends in \r\n, yet the expected text joins the two lines with a
    // plain \n.
    Generated run = Generate("# comment\n"
                       "Quoted\n"
                       "  en Say \"{0}\" \\ then “go”\n"
                       "  fr Dites « {0} »\n"
                       "   | et partez\r\n"
                       "\n"
                       "Partial\n"
                       "  en Only English\n");
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_TRUE(run.source.contains(QString::fromUtf8(
        R"({u"Quoted", {u"Say \"{0}\" \\ then “go”", u"Dites « {0} »\net partez", nullptr, nullptr}})")))
        << run.source.toStdString();
    EXPECT_TRUE(run.source.contains(QStringLiteral(R"({u"Partial", {u"Only English", nullptr, nullptr, nullptr}})")));
    // Partial is the second key, so its accessor asks for index 1.
    EXPECT_TRUE(run.source.contains(QStringLiteral("QString SampleTexts::Partial() { return ResourceManager().Text(1); }")));
}

TEST(TextGen, RejectsMalformedDataWithItsLine)
{
    struct Case {
        const char* data;
        const char* error;
    };
    const Case cases[] = {
        { "Key\n  en A\nKey\n  en B\n", ":3: error: key \"Key\" appears twice" },
        { "Key\n  fr Seulement\n", ":1: error: key \"Key\" has no English text" },
        { "Key\n  en A\n  en B\n", ":3: error: second \"en\" text" },
        { "Key\n  es Hola\n", ":2: error: expected a language" },
        { "Key\n  english\n", ":2: error: expected a language" },
        { "Bad-Key\n  en A\n", ":1: error: key \"Bad-Key\" is not a C++ identifier" },
        { "  en A\n", ":1: error: text before the first key" },
        { "Key\n   | more\n", ":2: error: continuation without a text above it" },
    };
    for (const Case& c : cases) {
        Generated run = Generate(c.data);
        EXPECT_EQ(run.exitCode, 1) << c.data;
        EXPECT_TRUE(run.errors.contains(QString::fromUtf8(c.error))) << c.data << " gave " << run.errors.toStdString();
    }
}
