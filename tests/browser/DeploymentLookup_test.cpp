// Where the programs look for the web view module and Sevanto for its policy window program: beside the program, then
// in the install folder, never in a build folder. A build tree may lie in a shared folder such as /tmp, where any
// local user can make it again after it is removed: a copy found there would run that user's code in every user's
// program. The build tree of this test holds both files (each program's folder has them), and the test plants more.
#include "PolicyWindowHandOver.h"
#include "WebViewModule.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>
#include <vector>

using namespace Browser;

namespace {

const QString BuildFolder = QStringLiteral(SEVANTO_BINARY_DIR);

// One of the two lookups: the file it looks for, the folders a program in currentPath searches, and the search.
struct TLookup
{
    QString fileName;
    QString installFolder;
    std::function<QStringList(const QString&)> folders;
    std::function<QString(const QStringList&)> find;
};

TLookup lookupNamed(const QString& name)
{
    if (name == QLatin1String("web view module"))
        return {QStringLiteral("libSevantoWebView.so"), QStringLiteral(SEVANTO_WEBVIEW_INSTALL_DIR),
                WebViewModuleFolders, FindWebViewModule};
    return {PolicyWindowProgramName(), QStringLiteral(SEVANTO_POLICY_WINDOW_INSTALL_DIR), PolicyWindowFolders,
            FindPolicyWindowProgram};
}

// A file the test puts in place for as long as it lives: an executable shell script (a module is only looked for,
// never loaded, here). A file that was there before is left as it is.
class TPlanted
{
public:
    TPlanted(const QString& path, const QByteArray& script = "#!/bin/sh\nexit 3\n") : m_path(path)
    {
        if (QFileInfo::exists(path))
            return;
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(script) != script.size())
            qFatal("Cannot plant %s", qPrintable(path));
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                            QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                            QFileDevice::ExeOther);
        m_made = true;
    }
    ~TPlanted()
    {
        if (m_made)
            QFile::remove(m_path);
    }
    TPlanted(const TPlanted&) = delete;
    TPlanted& operator=(const TPlanted&) = delete;

private:
    QString m_path;
    bool m_made = false;
};

// The file in every build folder where a lookup that strayed could find it: the build tree's top, the folder of the
// running test program, and the working folder, which is set to the build tree's top.
std::vector<std::unique_ptr<TPlanted>> plantInBuildFolders(const QString& fileName)
{
    std::vector<std::unique_ptr<TPlanted>> planted;
    for (const QString& folder : {BuildFolder, QCoreApplication::applicationDirPath()})
        planted.push_back(std::make_unique<TPlanted>(QDir(folder).filePath(fileName)));
    return planted;
}

} // namespace

class DeploymentLookupTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void foundBesideTheProgramNeverInTheBuildFolder_data();
    void foundBesideTheProgramNeverInTheBuildFolder();
    void programFolderFirstThenInstallFolder_data();
    void programFolderFirstThenInstallFolder();
    void sevantoHandsOverToTheWindowProgramBesideItOnly();

private:
    QString m_workingFolder;
};

void DeploymentLookupTest::init()
{
    m_workingFolder = QDir::currentPath();
    QVERIFY(QDir::setCurrent(BuildFolder));
    // The build tree holds both files already, beside each program: what the lookups must not find from elsewhere.
    QVERIFY(QFileInfo::exists(BuildFolder + QStringLiteral("/browser/libSevantoWebView.so")));
    QVERIFY(QFileInfo::exists(BuildFolder + QStringLiteral("/browser/SevantoPolicyWindow")));
}

void DeploymentLookupTest::cleanup()
{
    QDir::setCurrent(m_workingFolder);
}

void DeploymentLookupTest::foundBesideTheProgramNeverInTheBuildFolder_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<bool>("besideTheProgram");
    for (const char* lookup : {"web view module", "policy window program"}) {
        QTest::addRow("%s beside the program", lookup) << QString::fromLatin1(lookup) << true;
        QTest::addRow("%s only in the build folders", lookup) << QString::fromLatin1(lookup) << false;
    }
}

void DeploymentLookupTest::foundBesideTheProgramNeverInTheBuildFolder()
{
    QFETCH(QString, lookup);
    QFETCH(bool, besideTheProgram);
    const TLookup l = lookupNamed(lookup);
    QTemporaryDir programFolder;
    QVERIFY(programFolder.isValid());
    const QString currentPath = programFolder.path() + QLatin1Char('/');
    const auto planted = plantInBuildFolders(l.fileName);
    std::unique_ptr<TPlanted> beside;
    if (besideTheProgram)
        beside = std::make_unique<TPlanted>(currentPath + l.fileName);

    // The program's folder, then the folder the install puts the file in: nothing else.
    const QStringList folders = l.folders(currentPath);
    QCOMPARE(folders, (QStringList{currentPath, l.installFolder}));
    QVERIFY2(!l.installFolder.startsWith(BuildFolder + QLatin1Char('/')), qPrintable(l.installFolder));

    // Without the file beside the program, only an installed one (where this machine has one) can be found.
    const QString installed = QDir(l.installFolder).filePath(l.fileName);
    const QString expected =
        besideTheProgram ? currentPath + l.fileName : (QFileInfo(installed).isFile() ? installed : QString());
    QCOMPARE(l.find(folders), expected);
}

void DeploymentLookupTest::programFolderFirstThenInstallFolder_data()
{
    QTest::addColumn<QString>("lookup");
    QTest::addColumn<QString>("programHas"); // "file", "folder" (a folder of the file's name), "" (nothing)
    QTest::addColumn<QString>("installHas");
    QTest::addColumn<QString>("foundIn"); // "program", "install" or ""
    for (const char* lookup : {"web view module", "policy window program"}) {
        const QString l = QString::fromLatin1(lookup);
        QTest::addRow("%s in both", lookup) << l << "file" << "file" << "program";
        QTest::addRow("%s installed only", lookup) << l << "" << "file" << "install";
        QTest::addRow("%s beside only", lookup) << l << "file" << "" << "program";
        QTest::addRow("%s nowhere", lookup) << l << "" << "" << "";
        QTest::addRow("%s a folder of its name beside", lookup) << l << "folder" << "file" << "install";
    }
}

void DeploymentLookupTest::programFolderFirstThenInstallFolder()
{
    QFETCH(QString, lookup);
    QFETCH(QString, programHas);
    QFETCH(QString, installHas);
    QFETCH(QString, foundIn);
    const TLookup l = lookupNamed(lookup);
    // The install folder compiled into the programs cannot be written by a test: a folder of the test's stands in.
    QTemporaryDir program;
    QTemporaryDir install;
    QVERIFY(program.isValid() && install.isValid());
    std::vector<std::unique_ptr<TPlanted>> planted;
    const auto put = [&](const QTemporaryDir& folder, const QString& what) {
        if (what == QLatin1String("file"))
            planted.push_back(std::make_unique<TPlanted>(folder.filePath(l.fileName)));
        else if (what == QLatin1String("folder"))
            QVERIFY(QDir(folder.path()).mkdir(l.fileName));
    };
    put(program, programHas);
    put(install, installHas);
    const QString expected = foundIn == QLatin1String("program")   ? program.filePath(l.fileName)
                             : foundIn == QLatin1String("install") ? install.filePath(l.fileName)
                                                                   : QString();
    QCOMPARE(l.find({program.path(), install.path()}), expected);
}

// The lookup as Sevanto makes it at a logon, from the folder of its own program file: a copy of the built program
// in a folder of its own, started in debug mode (which always hands over), in the build folder that holds the real
// window program.
void DeploymentLookupTest::sevantoHandsOverToTheWindowProgramBesideItOnly()
{
    const QString installed = QDir(QStringLiteral(SEVANTO_POLICY_WINDOW_INSTALL_DIR)).filePath(PolicyWindowProgramName());
    if (QFileInfo(installed).isFile())
        QSKIP(qPrintable(installed + QStringLiteral(" is installed on this machine: Sevanto would start it")));
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString sevanto = folder.filePath(QStringLiteral("Sevanto"));
    QVERIFY(QFile::copy(QStringLiteral(SEVANTO_PROGRAM), sevanto));
    const auto planted = plantInBuildFolders(PolicyWindowProgramName());

    const auto run = [&](QByteArray& output) {
        QProcess process;
        process.setWorkingDirectory(BuildFolder + QStringLiteral("/browser"));
        process.start(sevanto, {QStringLiteral("-d")});
        if (!process.waitForFinished(20000)) {
            process.kill();
            process.waitForFinished(5000);
            return -1;
        }
        output = process.readAllStandardOutput() + process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    };

    QByteArray output;
    QCOMPARE(run(output), 1);
    QVERIFY2(output.contains("SevantoPolicyWindow was not found in " + QFile::encodeName(folder.path()) + "/, "),
             output.constData());

    // Beside it, the window program is started in its place and told which program file it stands for.
    const TPlanted beside(folder.filePath(PolicyWindowProgramName()),
                          "#!/bin/sh\necho \"window program for $SEVANTO_HANDOVER_PROGRAM with $*\"\nexit 0\n");
    QCOMPARE(run(output), 0);
    QCOMPARE(output, "window program for " + QFile::encodeName(sevanto) + " with -d\n");
}

QTEST_GUILESS_MAIN(DeploymentLookupTest)
#include "DeploymentLookup_test.moc"
