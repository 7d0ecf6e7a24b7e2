/*
 * Checks how the list of trusted update keys is read from a file and what the built-in list holds.
 * The first test writes one text in several encodings and expects the same two keys from each.
 */
#include "App/Ostrel.App.Core/Hosting/AppUpdate.h"
#include "App/Ostrel.App.Core/Hosting/ConsoleUpdateKeys.h"
#include "support/TestSupport.h"

#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using Ostrel::App::Core::ConsoleUpdateKeys;

TEST(ConsoleUpdateKeys, ReadsKeyLinesInTheEncodingItsMarkGives)
{
    QTemporaryDir dir;
    const QString key1 = QString(124, u'A');
    const QString key2 = QString(123, u'B') + u'=';
    // Mixes what the loader has to skip or trim: a comment with a non-ASCII letter, a blank line,
    // a key between spaces with a CRLF ending, and a commented-out key2. Only the last line makes
    // key2 count.
    const QString text = QStringLiteral("# Clés de confiance\n\n  ") + key1 + QStringLiteral("  \r\n#") + key2
        + QStringLiteral("\n") + key2 + u'\n';
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    QStringEncoder utf16(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    const Case cases[] = {
        { "UTF-8", text.toUtf8() },
        { "UTF-8 with its mark", QByteArray("\xEF\xBB\xBF") + text.toUtf8() },
        { "UTF-16 with its mark", utf16.encode(text) },
    };
    for (const auto& c : cases) {
        const QString path = dir.filePath(QStringLiteral("keys.txt"));
        OstrelTest::WriteFile(path, c.bytes);
        EXPECT_EQ(ConsoleUpdateKeys::Load(path), (QStringList { key1, key2 })) << c.name;
    }
    EXPECT_EQ(ConsoleUpdateKeys::Load(dir.filePath(QStringLiteral("missing.txt"))), QStringList {});
}

TEST(ConsoleUpdateKeys, TheShippedListHoldsNoKeyAndIsWhatTheShellHandsIn)
{
    // The repository ships comments only: the publisher's key is deployment data.
    EXPECT_EQ(ConsoleUpdateKeys::Load(), QStringList {});
    // A missing file also gives an empty list, so this shows that the resource is really there.
    EXPECT_FALSE(OstrelTest::ReadFile(ConsoleUpdateKeys::ResourceName).isEmpty());
    EXPECT_EQ(Ostrel::App::Core::AppUpdate::Shipped().Keys, ConsoleUpdateKeys::Load());
}
