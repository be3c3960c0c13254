// The settings file of an installation that did not make one: created by the
// program's first store, as the installation would have made it.
#include "Settings.h"

#include "DataDirectory.h"

#include <QFile>
#include <QFileInfo>

namespace {

// Only where nothing is: an existing file, a folder, or a link (even one to
// nowhere) in its place is left alone. false when nothing was made.
bool CreateEmptyStore(const QString& path)
{
    if (!MakeUserFolder(QFileInfo(path).absolutePath()))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    const bool written = file.write("[General]\n") == 10;
    file.close();
    if (!written)
        file.remove();
    return written;
}

} // namespace

std::optional<Settings> Settings::OpenToStore()
{
    const QString path = FilePath();
    const bool created = !QFileInfo::exists(path) && !QFileInfo(path).isSymLink() && CreateEmptyStore(path);
    auto settings = Open(Access::ReadWrite);
    if (settings && created)
        settings->Write(Stored::DataFolder, DefaultDataDirectory());
    return settings;
}

QString Settings::DataDirectory()
{
    const QString dir = InstallDirectory();
    return dir.isEmpty() ? DefaultDataDirectory() : dir;
}
