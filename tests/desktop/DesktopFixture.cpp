/*
 * Gives each window test a runtime folder of its own and the C locale. Changes to the environment
 * go through SetEnv, which notes the earlier value so that TearDown can put it back.
 */
#include "DesktopFixture.h"

#include <QFile>

void DesktopTest::SetUp()
{
    AddTest::SetUp();
    ASSERT_TRUE(runtime_.isValid());
    // Owner only: a runtime folder that others can enter is passed over for the fallback folder.
    QFile::setPermissions(runtime_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    SetEnv("XDG_RUNTIME_DIR", runtime_.path().toUtf8());
    // The built-in English texts unless a test asks for a language.
    SetEnv("LC_ALL", std::nullopt);
    SetEnv("LC_MESSAGES", std::nullopt);
    SetEnv("LANG", QByteArrayLiteral("C"));
}

void DesktopTest::TearDown()
{
    for (const auto& [name, value] : saved_) {
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }
    AddTest::TearDown();
}

void DesktopTest::SetEnv(const char* name, std::optional<QByteArray> value)
{
    // Only the first change is noted. SetUp sets LANG to C and a test may set it again, yet the
    // value from before SetUp must return; nullopt notes that there was none.
    if (!saved_.count(name))
        saved_[name] = qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    if (value)
        qputenv(name, *value);
    else
        qunsetenv(name);
}
