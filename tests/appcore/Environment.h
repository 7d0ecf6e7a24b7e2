#pragma once

#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"

#include <QByteArray>
#include <QString>

#include <gtest/gtest.h>

#include <ctime>
#include <ostream>

// Readable QString values in failure messages.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

namespace AppCoreTest {

// Runs a test in a chosen language and formatting culture and in the fixed
// time zone Europe/Zurich, and puts English, en-US and the machine's zone back.
class CultureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_hadZone = qEnvironmentVariableIsSet("TZ");
        m_zone = qgetenv("TZ");
        qputenv("TZ", "Europe/Zurich");
        tzset();
        Use(Ostrel::Localization::AppLanguage::English, "en-US");
    }

    void TearDown() override
    {
        Use(Ostrel::Localization::AppLanguage::English, "en-US");
        if (m_hadZone)
            qputenv("TZ", m_zone);
        else
            qunsetenv("TZ");
        tzset();
    }

    static void Use(const Ostrel::Localization::AppLanguage& language, const char* systemCulture)
    {
        Ostrel::Localization::CurrentLanguage::SetSystemFormattingCultureForTesting(
            Ostrel::Localization::Culture(QString::fromLatin1(systemCulture)));
        Ostrel::Localization::CurrentLanguage::Apply(&language);
    }

private:
    bool m_hadZone = false;
    QByteArray m_zone;
};

} // namespace AppCoreTest
