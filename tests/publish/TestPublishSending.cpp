#include "tests/publish/Publisher.h"
#include "tests/publish/SentSite.h"
#include "tests/support/Files.h"
#include "tests/support/TestEnvironment.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QProcess>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace Qt::Literals::StringLiterals;

namespace {

constexpr int kLongEnough = 30'000; // milliseconds

void setTime(const QString &path, const QDateTime &time)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
}

} // namespace

/// "envoyer" to a folder of this machine. Over sftp it takes the same steps: see TestPublishSftp.
class TestPublishSending : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void theSiteArrivesWhole();
    void aSecondSendingSendsNothing();
    void whatDidNotChangeIsLinked();
    void goingBackSendsNothing();
    void oldOnesAreRemoved();
    void killedAtAnyStep();
    void aBrokenSendingOfAnotherSiteIsNotMixedIn();
    void aDamagedFileThereIsSentAnew();
    void aDamagedFileOfABrokenSendingIsSentAnew();
    void aDamagedListIsMadeAnew();
    void aFileThatWasEditedHereIsSent_data();
    void aFileThatWasEditedHereIsSent();
    void aDamagedClientIsMadeAnew_data();
    void aDamagedClientIsMadeAnew();
    void whatChangedSinceItWasPreparedIsNotSent();
    void noSiteIsNotSent_data();
    void noSiteIsNotSent();
    void whatIsMissingThereIsSentAgain();
    void whatCannotBeLinkedIsSent();
    void aNewerStateThereStays();
    void aSiteGoesWithoutAStateIfNeedBe();
    void theStateIsToldThere();
    void badDestinations_data();
    void badDestinations();
    void foldersOfOthersAreLeftAlone();
    void aDiskThatIsNotMountedIsNotFilled();
    void aDiskThatWasSentToEarlierIsNotFilledEither();
    void whatWasServedLastStays();
    void whatKilledRunsLeaveGoes();
    void whoeverMayNotWriteThereIsToldWhatIsServed();
    void oneRunAtATime();
    void oneWorkshopAtATime();
    void anotherWorkshopAtTheSamePlaceIsAnother();

private:
    /// With a new folder that lies beside a place for a workshop.
    bool becomeStranger();
    Publisher::Result send() const { return m_publisher->run({u"envoyer"_s, m_folder}); }
    SentSite::Files served() const { return SentSite::served(m_folder); }
    void prepareNews(const QString &title) const
    {
        QCOMPARE(m_publisher->run({u"nouvelles"_s, u"ajouter"_s, title, u"Texte"_s}).code, 0);
        QCOMPARE(m_publisher->run({u"mettre-en-ligne"_s}).code, 0);
    }
    QStringList generations() const
    {
        return QDir(m_folder + u"/publications"_s).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    }

    QByteArray m_function;
    std::unique_ptr<Publisher> m_publisher;
    QString m_folder;
};

void TestPublishSending::init()
{
    if (m_function == QTest::currentTestFunction())
        return; // rows share a workshop: they leave it as it was
    m_function = QTest::currentTestFunction();
    m_publisher = std::make_unique<Publisher>();
    m_folder = m_publisher->beside(u"là bas"_s);
    Clients::write(m_publisher->beside(u"client"_s), Clients::sample());
    QCOMPARE(m_publisher->run({u"init"_s, u"http://veyra.test"_s}).code, 0);
    QCOMPARE(m_publisher->run({u"client"_s, m_publisher->beside(u"client"_s)}).code, 0);
    QCOMPARE(m_publisher->run({u"mettre-en-ligne"_s}).code, 0);
}

void TestPublishSending::theSiteArrivesWhole()
{
    const Publisher::Result result = send();
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QVERIFY2(result.output.startsWith(u"10 fichiers, 10 envoyés. Publication 0001-"_s),
             qPrintable(result.output));
    QCOMPARE(served(), m_publisher->site());
    QVERIFY(served().contains(u"api/status.php"_s));
    QVERIFY(!QFile::exists(m_folder + u"/publications/.en-cours"_s));
}

void TestPublishSending::aSecondSendingSendsNothing()
{
    QCOMPARE(send().code, 0);
    const QStringList before = Files::tree(m_folder);
    // The destination is remembered.
    const Publisher::Result again = m_publisher->run({u"envoyer"_s});
    QCOMPARE(again.code, 0);
    QVERIFY2(again.output.contains(u"est déjà en ligne là-bas"_s), qPrintable(again.output));
    QVERIFY(!again.errors.contains(u"Envoi"_s));
    QCOMPARE(Files::tree(m_folder), before);
}

void TestPublishSending::whatDidNotChangeIsLinked()
{
    QCOMPARE(send().code, 0);
    prepareNews(u"Titre"_s);
    const Publisher::Result result = send();
    QVERIFY2(result.output.startsWith(u"10 fichiers, 1 envoyé."_s), qPrintable(result.output));
    QCOMPARE(served(), m_publisher->site());
    const QString archive = m_folder + u"/site/client/DofusClient.zip"_s;
    QCOMPARE(std::filesystem::hard_link_count(archive.toStdU16String()), 2U);
}

void TestPublishSending::goingBackSendsNothing()
{
    QCOMPARE(send().code, 0);
    const SentSite::Files first = served();
    prepareNews(u"Titre"_s);
    QCOMPARE(send().code, 0);
    QCOMPARE(m_publisher->run({u"annuler"_s}).code, 0);
    const Publisher::Result result = send();
    QVERIFY2(result.output.startsWith(u"10 fichiers, 0 envoyé. Publication 0001-"_s),
             qPrintable(result.output));
    QVERIFY(served() == first);
    QCOMPARE(generations().size(), 2);
}

void TestPublishSending::oldOnesAreRemoved()
{
    for (int i = 0; i < 5; ++i) {
        prepareNews(QString::number(i));
        QCOMPARE(send().code, 0);
    }
    QCOMPARE(generations().size(), 3);
    QVERIFY(generations().first().startsWith(u"0003-"_s));
    QCOMPARE(QDir(m_folder + u"/publications"_s).entryList({u"*.liste"_s}, QDir::Files).size(), 3);
    QCOMPARE(served(), m_publisher->site());
}

void TestPublishSending::killedAtAnyStep()
{
    QVERIFY(QDir().mkpath(m_folder + u"/publications"_s)); // once known it has to be there
    QVERIFY(SentSite::killAtEveryStep(*m_publisher, m_folder, m_folder, 10) > 30);
    for (int i = 0; i < 2; ++i) {
        prepareNews(QString::number(i));
        QCOMPARE(send().code, 0);
    }
    // An old one is removed as well now.
    prepareNews(u"Titre"_s);
    QVERIFY(SentSite::killAtEveryStep(*m_publisher, m_folder, m_folder, 10) > 30);
    QCOMPARE(generations().size(), 3);
    const QStringList rest =
        QDir(m_folder + u"/publications"_s).entryList(QDir::Files | QDir::Hidden);
    QCOMPARE(rest.filter(u".liste"_s).size(), rest.size());
}

void TestPublishSending::aBrokenSendingOfAnotherSiteIsNotMixedIn()
{
    QCOMPARE(send().code, 0);
    // Killed late in the sending of a client with a file and a folder that the next one has not.
    Files::write(m_publisher->beside(u"client/data/un"_s), "one");
    Files::write(m_publisher->beside(u"client/data/trois"_s), "three");
    Files::write(m_publisher->beside(u"client/plus/deux"_s), "two");
    QCOMPARE(m_publisher->run({u"client"_s, m_publisher->beside(u"client"_s)}).code, 0);
    QCOMPARE(m_publisher->run({u"mettre-en-ligne"_s}).code, 0);
    int step = 1;
    while (!QFile::exists(m_folder + u"/publications/.en-cours/updates/files/plus/deux"_s))
        QCOMPARE(m_publisher->runUntil(step++, {u"envoyer"_s}).code, Publisher::kKilled);
    Files::write(m_publisher->beside(u"client/data/un"_s), "uno");
    QVERIFY(QDir(m_publisher->beside(u"client/plus"_s)).removeRecursively());
    Files::write(m_publisher->beside(u"client/plus"_s), "a file now");
    QCOMPARE(m_publisher->run({u"client"_s, m_publisher->beside(u"client"_s)}).code, 0);
    QCOMPARE(m_publisher->run({u"mettre-en-ligne"_s}).code, 0);
    const Publisher::Result result = send();
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QCOMPARE(served(), m_publisher->site());
    // What is still the same had arrived: archive, manifest and the two files were sent.
    QVERIFY2(result.output.startsWith(u"13 fichiers, 4 envoyés."_s), qPrintable(result.output));
}

void TestPublishSending::aDamagedFileThereIsSentAnew()
{
    QCOMPARE(send().code, 0);
    const QString damaged = m_folder + u"/site/updates/files/Dofus.exe"_s;
    Files::write(damaged, "pro");
    prepareNews(u"Titre"_s);
    const SentSite::Files before = served();
    const Publisher::Result result = send();
    QVERIFY2(result.output.startsWith(u"10 fichiers, 2 envoyés."_s), qPrintable(result.output));
    QCOMPARE(served(), m_publisher->site());
    QVERIFY(QFile::link(generations().first(), m_folder + u"/publications/avant"_s));
    QCOMPARE(Files::read(m_folder + u"/publications/avant/updates/files/Dofus.exe"_s),
             before.value(u"updates/files/Dofus.exe"_s));
}

void TestPublishSending::aDamagedFileOfABrokenSendingIsSentAnew()
{
    const QString arrived = m_folder + u"/publications/.en-cours/updates/files/data/texte.json"_s;
    const QByteArray content = Clients::sample().value(u"data/texte.json"_s);
    int step = 1;
    while (Files::read(arrived) != content)
        QCOMPARE(m_publisher->runUntil(step++, {u"envoyer"_s, m_folder}).code, Publisher::kKilled);
    Files::write(arrived, QByteArray(content.size(), 'y'));
    const Publisher::Result result = send();
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QCOMPARE(served(), m_publisher->site());
}

/// It costs time and nothing else.
void TestPublishSending::aDamagedListIsMadeAnew()
{
    QCOMPARE(send().code, 0);
    const QString list = m_publisher->path(u"empreintes-envoi.json"_s);
    // Within the clock's coarseness a change would not show: the latest files are read once more.
    QTRY_VERIFY_WITH_TIMEOUT(!send().errors.contains(u"Lecture"_s), kLongEnough);
    const QByteArray good = Files::read(list);
    QVERIFY(good.contains("\"index.html\""));
    Files::write(list, good.left(good.size() / 2));
    const Publisher::Result result =
        m_publisher->run({u"envoyer"_s, m_publisher->beside(u"ailleurs"_s)});
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QCOMPARE(SentSite::served(m_publisher->beside(u"ailleurs"_s)), m_publisher->site());
    QCOMPARE(Files::read(list), good);
}

void TestPublishSending::aFileThatWasEditedHereIsSent_data()
{
    QTest::addColumn<bool>("isLonger");
    QTest::addColumn<bool>("isOld");
    QTest::addColumn<bool>("isPublished");
    QTest::newRow("the site that was sent") << true << false << false;
    QTest::newRow("another site since") << true << false << true;
    QTest::newRow("of the same size") << false << false << true;
    QTest::newRow("in its place an older file") << true << true << false;
}

void TestPublishSending::aFileThatWasEditedHereIsSent()
{
    QFETCH(const bool, isLonger);
    QFETCH(const bool, isOld);
    QFETCH(const bool, isPublished);
    const QString page = m_publisher->path(u"site/index.html"_s);
    setTime(page, QDateTime::currentDateTime().addSecs(-10)); // its sum is remembered
    QCOMPARE(send().code, 0);
    QByteArray content = Files::read(page);
    content[10] = content.at(10) == 'x' ? 'y' : 'x';
    Files::write(page, isLonger ? content + '\n' : content);
    if (isOld)
        setTime(page, QDateTime::currentDateTime().addDays(-1));
    if (isPublished)
        prepareNews(u"Titre"_s);
    const Publisher::Result result = send();
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QCOMPARE(served(), m_publisher->site());
}

void TestPublishSending::aDamagedClientIsMadeAnew_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("code");
    const auto file = u"updates/files/Dofus.exe"_s;
    const auto archive = u"client/DofusClient.zip"_s;
    QTest::newRow("a file, longer") << file << u"longer"_s << 2;
    QTest::newRow("a file, of the same size") << file << u"other"_s << 2;
    QTest::newRow("a file that is gone") << file << u"gone"_s << 2;
    QTest::newRow("an empty file that is gone") << u"updates/files/data/vide"_s << u"gone"_s << 2;
    QTest::newRow("a file whose time does not tell") << file << u"secret"_s << 7;
    QTest::newRow("the archive") << archive << u"other"_s << 2;
}

void TestPublishSending::aDamagedClientIsMadeAnew()
{
    QFETCH(const QString, name);
    QFETCH(const QString, how);
    QFETCH(const int, code);
    const QStringList client{u"client"_s, m_publisher->beside(u"client"_s)};
    const QString path = m_publisher->path(u"site/"_s + name);
    QVERIFY(QFile::exists(path));
    const QByteArray good = Files::read(path);
    const QDateTime time = QFileInfo(path).lastModified();
    QByteArray bad = good;
    if (how == "gone"_L1) {
        QVERIFY(QFile::remove(path));
    } else {
        bad[0] = static_cast<char>(~bad.at(0));
        Files::write(path, how == "longer"_L1 ? good + '\n' : bad);
        if (how == "secret"_L1)
            setTime(path, time);
    }
    const QString elsewhere = m_publisher->beside(u"ailleurs"_s);
    QDir(elsewhere).removeRecursively();
    QVERIFY(QDir().mkpath(elsewhere + u"/publications"_s));
    const Publisher::Result refused = m_publisher->run({u"envoyer"_s, elsewhere});
    QCOMPARE(refused.code, code);
    QVERIFY2(refused.errors.contains(name), qPrintable(refused.errors));

    const Publisher::Result again = m_publisher->run(client);
    QVERIFY2(!again.output.contains(u"rien à préparer"_s), qPrintable(again.output));
    QCOMPARE(m_publisher->run({u"mettre-en-ligne"_s}).code, 0);
    const Publisher::Result result = m_publisher->run({u"envoyer"_s, elsewhere});
    QVERIFY2(result.code == 0, qPrintable(result.errors));
    QCOMPARE(SentSite::served(elsewhere), m_publisher->site());
    QCOMPARE(Files::read(path), good);
    QVERIFY(m_publisher->run(client).output.contains(u"rien à préparer"_s));
}

void TestPublishSending::whatChangedSinceItWasPreparedIsNotSent()
{
    QCOMPARE(send().code, 0);
    const SentSite::Files before = served();
    Files::write(m_publisher->beside(u"client/data/un"_s), "one");
    QCOMPARE(m_publisher->run({u"client"_s, m_publisher->beside(u"client"_s)}).code, 0);
    QCOMPARE(m_publisher->run({u"mettre-en-ligne"_s}).code, 0);
    const QString file = m_publisher->path(u"site/updates/files/data/un"_s);
    const QDateTime time = QFileInfo(file).lastModified();
    Files::write(file, "eno");
    setTime(file, time);
    const Publisher::Result result = send();
    QCOMPARE(result.code, 7);
    QVERIFY2(result.errors.contains(u"n'est plus tel qu'il a été préparé"_s) &&
                 result.errors.contains(u"L'ancien site reste servi"_s),
             qPrintable(result.errors));
    QCOMPARE(served(), before);
}

void TestPublishSending::whatIsMissingThereIsSentAgain()
{
    QCOMPARE(send().code, 0);
    QVERIFY(QDir(m_folder + u"/site/updates"_s).removeRecursively());
    const Publisher::Result result = send();
    QVERIFY2(result.output.contains(u"Publication 0002-"_s), qPrintable(result.output));
    QCOMPARE(result.code, 0);
    QCOMPARE(served(), m_publisher->site());
    QVERIFY(send().output.contains(u"est déjà en ligne là-bas"_s));
}

bool TestPublishSending::becomeStranger()
{
    m_publisher = std::make_unique<Publisher>();
    m_folder = m_publisher->beside(u"là bas"_s);
    return m_publisher->runAsStranger() && QDir().mkpath(m_folder);
}

/// Nobody links what is another's and not theirs to change.
void TestPublishSending::whatCannotBeLinkedIsSent()
{
    if (::geteuid() != 0 || Files::read(u"/proc/sys/fs/protected_hardlinks"_s).trimmed() != "1")
        QSKIP("every link can be made here");
    if (!becomeStranger())
        QSKIP("others cannot come this far here");
    QVERIFY(QFile::setPermissions(m_folder, QFile::Permissions(0x7777)));
    QCOMPARE(m_publisher->run({u"init"_s, u"http://veyra.test"_s}).code, 0);
    QCOMPARE(send().code, 0);
    const QString page = m_folder + u"/site/index.html"_s;
    QCOMPARE(::chown(QFile::encodeName(page).constData(), 0, 0), 0);
    prepareNews(u"Titre"_s);
    const Publisher::Result result = send();
    QVERIFY2(result.output.startsWith(u"3 fichiers, 2 envoyés."_s), qPrintable(result.output));
    QCOMPARE(served(), m_publisher->site());
}

void TestPublishSending::noSiteIsNotSent_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("the link leads nowhere") << u"nowhere"_s;
    QTest::newRow("the link leads to all sites") << u"all"_s;
    QTest::newRow("no link") << u"none"_s;
    QTest::newRow("a folder where the link was") << u"folder"_s;
    QTest::newRow("a site without its news") << u"part"_s;
}

void TestPublishSending::noSiteIsNotSent()
{
    QFETCH(const QString, how);
    const QString site = m_publisher->path(u"site"_s);
    const QString target = QFile::symLinkTarget(site);
    const QString news = target + u"/api/news.php"_s;
    QVERIFY(QFile::remove(site));
    if (how == "nowhere"_L1)
        QVERIFY(QFile::link(u"publications/0099"_s, site));
    else if (how == "all"_L1)
        QVERIFY(QFile::link(u"publications/."_s, site));
    else if (how == "folder"_L1)
        Files::write(site + u"/api/news.php"_s, "[]");
    else if (how == "part"_L1)
        QVERIFY(QFile::rename(news, news + u".ailleurs"_s) && QFile::link(target, site));
    const Publisher::Result result = send();
    if (how == "folder"_L1)
        QVERIFY(QDir(site).removeRecursively());
    QFile::remove(site);
    QFile::rename(news + u".ailleurs"_s, news);
    QVERIFY(QFile::link(target, site));
    QCOMPARE(result.code, 2);
    QVERIFY2(result.errors.contains(u"rien n'a été changé"_s), qPrintable(result.errors));
    QVERIFY(!QFile::exists(m_folder));
}

void TestPublishSending::aNewerStateThereStays()
{
    const QString here = m_publisher->path(u"etat/status.json"_s);
    const QString there = m_folder + u"/etat/status.json"_s;
    QCOMPARE(m_publisher->run({u"etat"_s, u"en-ligne"_s, u"7"_s}).code, 0);
    QCOMPARE(send().code, 0);
    QVERIFY(Files::read(there).contains("7"));

    const QDateTime now = QDateTime::currentDateTime();
    QCOMPARE(m_publisher->run({u"etat"_s, u"en-ligne"_s, u"8"_s}).code, 0);
    setTime(here, now.addSecs(-10));
    setTime(there, now);
    QCOMPARE(send().code, 0);
    QVERIFY(Files::read(there).contains("7"));
    setTime(here, now.addSecs(10));
    QCOMPARE(send().code, 0);
    QVERIFY(Files::read(there).contains("8"));
    QCOMPARE(QFileInfo(there).lastModified().toSecsSinceEpoch(),
             now.addSecs(10).toSecsSinceEpoch());
}

void TestPublishSending::aSiteGoesWithoutAStateIfNeedBe()
{
    QVERIFY(QFile::remove(m_publisher->path(u"etat/status.json"_s)));
    QCOMPARE(send().code, 0);
    QVERIFY(!QFile::exists(m_folder + u"/etat/status.json"_s));
    QVERIFY(served().contains(u"index.html"_s));
    QCOMPARE(m_publisher->run({u"etat"_s, u"en-ligne"_s, u"7"_s}).code, 0);
    QCOMPARE(send().code, 0);
    QCOMPARE(served(), m_publisher->site());
    QVERIFY(served().value(u"api/status.php"_s).contains("7"));
}

void TestPublishSending::theStateIsToldThere()
{
    QCOMPARE(send().code, 0);
    QCOMPARE(m_publisher->run({u"--atelier"_s, m_folder, u"etat"_s, u"en-ligne"_s, u"99"_s}).code,
             0);
    QVERIFY(served().value(u"api/status.php"_s).contains("99"));
    // It is no workshop for all that.
    QCOMPARE(m_publisher->run({u"--atelier"_s, m_folder, u"mettre-en-ligne"_s}).code, 2);
    QCOMPARE(
        m_publisher
            ->run({u"--atelier"_s, m_publisher->beside(u"client"_s), u"etat"_s, u"hors-ligne"_s})
            .code,
        2);
}

void TestPublishSending::badDestinations_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("another protocol") << u"ftp://host/folder"_s;
    QTest::newRow("a password") << u"sftp://user:secret@host/folder"_s;
    QTest::newRow("no folder") << u"sftp://host"_s;
    QTest::newRow("the root") << u"sftp://host/"_s;
    QTest::newRow("no host") << u"sftp:///folder"_s;
    QTest::newRow("an option for ssh") << u"sftp://-oProxyCommand=id/folder"_s;
    QTest::newRow("a user that is an option") << u"sftp://-l@host/folder"_s;
    QTest::newRow("a port beyond the last") << u"sftp://host:99999/folder"_s;
    QTest::newRow("quotes") << u"sftp://host/a\"b"_s;
    QTest::newRow("a second line") << u"sftp://host/a\nrm b"_s;
    QTest::newRow("the workshop itself") << u"."_s;
    QTest::newRow("a folder in the workshop") << u"etat/x"_s;
    QTest::newRow("the workshop by way of a link") << u"../lien/etat"_s;
    QTest::newRow("nothing") << QString();
    QTest::newRow("as scp takes it") << u"veyra@play.example.org:/srv/veyra"_s;
    QTest::newRow("as scp takes it, without a name") << u"play.example.org:site"_s;
    QTest::newRow("a folder in one that is not there") << u"../rien/du/tout"_s;
}

void TestPublishSending::badDestinations()
{
    QFETCH(const QString, address);
    QFile::link(m_publisher->path(QString()), m_publisher->beside(u"lien"_s));
    const QByteArray before = Files::read(m_publisher->path(u"publication.json"_s));
    const Publisher::Result result = m_publisher->run({u"envoyer"_s, address});
    QCOMPARE(result.code, 2);
    QVERIFY2(result.errors.contains(u"rien n'a été changé"_s), qPrintable(result.errors));
    QCOMPARE(Files::read(m_publisher->path(u"publication.json"_s)), before);
    const Publisher::Result unknown = m_publisher->run({u"envoyer"_s});
    QCOMPARE(unknown.code, 2);
    QVERIFY2(unknown.errors.contains(u"Aucune destination"_s), qPrintable(unknown.errors));
}

void TestPublishSending::foldersOfOthersAreLeftAlone()
{
    Files::write(m_folder + u"/site/index.html"_s, "another's");
    const QByteArray settings = Files::read(m_publisher->path(u"publication.json"_s));
    QCOMPARE(send().code, 2);
    QCOMPARE(Files::tree(m_folder), (QStringList{u"site/"_s, u"site/index.html"_s}));

    const Publisher other;
    QCOMPARE(other.run({u"init"_s, u"http://veyra.test"_s}).code, 0);
    const QStringList before = Files::tree(other.path(QString()));
    const Publisher::Result result = m_publisher->run({u"envoyer"_s, other.path(QString())});
    QCOMPARE(result.code, 2);
    QVERIFY2(result.errors.contains(u"est un atelier"_s), qPrintable(result.errors));
    QCOMPARE(Files::tree(other.path(QString())), before);
    QCOMPARE(Files::read(m_publisher->path(u"publication.json"_s)), settings);

    const QString file = m_publisher->beside(u"fichier"_s);
    Files::write(file, "");
    QCOMPARE(m_publisher->run({u"envoyer"_s, file + u"/dossier"_s}).code, 2);

    // A link is replaced only where it is one of ours.
    QVERIFY(QDir(m_folder).removeRecursively());
    QVERIFY(QDir().mkpath(m_folder) && QFile::link(file, m_folder + u"/autre"_s));
    QVERIFY(QFile::link(m_publisher->beside(u"client"_s), m_folder + u"/site"_s));
    const Publisher::Result foreign = send();
    QCOMPARE(foreign.code, 2);
    QVERIFY2(foreign.errors.contains(u"mène à"_s), qPrintable(foreign.errors));
    QCOMPARE(QFile::symLinkTarget(m_folder + u"/site"_s), m_publisher->beside(u"client"_s));
}

void TestPublishSending::aDiskThatIsNotMountedIsNotFilled()
{
    QCOMPARE(send().code, 0);
    QVERIFY(QDir(m_folder).removeRecursively());
    const Publisher::Result gone = m_publisher->run({u"envoyer"_s});
    QCOMPARE(gone.code, 2);
    QVERIFY2(gone.errors.contains(u"un disque qui n'est pas monté"_s), qPrintable(gone.errors));
    QVERIFY(!QFile::exists(m_folder));
    QVERIFY(QDir().mkpath(m_folder));
    QCOMPARE(send().code, 2);
    QVERIFY(Files::tree(m_folder).isEmpty());
    QVERIFY(QDir().mkpath(m_folder + u"/publications"_s));
    QCOMPARE(send().code, 0);
    QCOMPARE(served(), m_publisher->site());
}

void TestPublishSending::aDiskThatWasSentToEarlierIsNotFilledEither()
{
    QCOMPARE(send().code, 0);
    QCOMPARE(m_publisher->run({u"envoyer"_s, m_publisher->beside(u"ailleurs"_s)}).code, 0);
    QVERIFY(QDir(m_folder).removeRecursively());
    const Publisher::Result gone = send();
    QCOMPARE(gone.code, 2);
    QVERIFY2(gone.errors.contains(u"là bas » n'est plus là"_s), qPrintable(gone.errors));
    QVERIFY(!QFile::exists(m_folder));
    QVERIFY(QDir().mkpath(m_folder));
    const Publisher::Result empty = send();
    QCOMPARE(empty.code, 2);
    QVERIFY2(empty.errors.contains(u"là bas » n'est plus là"_s), qPrintable(empty.errors));
    QVERIFY(Files::tree(m_folder).isEmpty());
}

/// Players may be given it back.
void TestPublishSending::whatWasServedLastStays()
{
    QCOMPARE(send().code, 0);
    for (int i = 0; i < 2; ++i) {
        prepareNews(QString::number(i));
        QCOMPARE(send().code, 0);
    }
    for (int i = 0; i < 2; ++i)
        QCOMPARE(m_publisher->run({u"annuler"_s}).code, 0);
    QCOMPARE(send().code, 0);
    prepareNews(u"Titre"_s);
    QCOMPARE(send().code, 0);
    QCOMPARE(generations().size(), 3);
    QVERIFY(generations().first().startsWith(u"0001-"_s));
    QCOMPARE(m_publisher->run({u"annuler"_s}).code, 0);
    QVERIFY(send().output.startsWith(u"10 fichiers, 0 envoyé."_s));
    QCOMPARE(served(), m_publisher->site());
}

void TestPublishSending::whatKilledRunsLeaveGoes()
{
    QCOMPARE(send().code, 0);
    const QStringList before = Files::tree(m_folder);
    const QString generations = m_folder + u"/publications/"_s;
    Files::write(generations + u"0000-0123456789abcdef.liste"_s, "");
    Files::write(generations + u".retiree/api/news.php"_s, "[]");
    QVERIFY(send().output.contains(u"est déjà en ligne là-bas"_s));
    QCOMPARE(Files::tree(m_folder), before);
}

void TestPublishSending::whoeverMayNotWriteThereIsToldWhatIsServed()
{
    if (!becomeStranger())
        QSKIP("others cannot come this far here");
    QVERIFY(QFile::setPermissions(m_folder, QFile::Permissions(0x7777)));
    QCOMPARE(m_publisher->run({u"init"_s, u"http://veyra.test"_s}).code, 0);
    QCOMPARE(send().code, 0);
    prepareNews(u"Titre"_s);
    QVERIFY(QFile::setPermissions(m_folder, QFile::Permissions(0x5555)));
    const Publisher::Result result = send();
    QVERIFY(QFile::setPermissions(m_folder, QFile::Permissions(0x7777)));
    QCOMPARE(result.code, 7);
    QVERIFY2(result.errors.contains(u"L'ancien site reste servi"_s), qPrintable(result.errors));
}

void TestPublishSending::oneRunAtATime()
{
    QLockFile other(m_publisher->path(u".verrou"_s));
    QVERIFY(other.tryLock());
    const Publisher::Result result = send();
    QCOMPARE(result.code, 2);
    QVERIFY2(result.errors.contains(u"Une autre commande travaille dans cet atelier"_s),
             qPrintable(result.errors));
}

void TestPublishSending::oneWorkshopAtATime()
{
    QCOMPARE(send().code, 0);
    prepareNews(u"Titre"_s);
    QProcess first;
    m_publisher->startUntil(first, 12, {u"envoyer"_s});
    QTRY_VERIFY_WITH_TIMEOUT(Publisher::isStopped(first), kLongEnough);

    const Publisher other;
    QCOMPARE(other.run({u"init"_s, u"http://veyra.test"_s}).code, 0);
    const QStringList before = Files::tree(m_folder);
    const Publisher::Result second = other.run({u"envoyer"_s, m_folder});
    QCOMPARE(second.code, 2);
    QVERIFY2(second.errors.contains(u"Un autre atelier envoie vers cette destination"_s),
             qPrintable(second.errors));
    QCOMPARE(Files::tree(m_folder), before);

    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    QVERIFY(first.waitForFinished(kLongEnough));
    QCOMPARE(first.exitCode(), 0);
    QCOMPARE(served(), m_publisher->site());
    QCOMPARE(other.run({u"envoyer"_s, m_folder}).code, 0);
    QCOMPARE(served(), other.site());

    // The lock taken away, nothing is switched to what may be a mixture.
    prepareNews(u"Titre"_s);
    m_publisher->startUntil(first, 12, {u"envoyer"_s});
    QTRY_VERIFY_WITH_TIMEOUT(Publisher::isStopped(first), kLongEnough);
    const QStringList locks = QDir(m_folder).entryList({u".verrou-*"_s}, QDir::Dirs | QDir::Hidden);
    QCOMPARE(locks.size(), 1);
    QVERIFY(QDir(m_folder).rmdir(locks.first()));
    ::kill(static_cast<pid_t>(first.processId()), SIGCONT);
    QVERIFY(first.waitForFinished(kLongEnough));
    QCOMPARE(first.exitCode(), 7);
    QCOMPARE(served(), other.site());
}

/// As in two containers made from one image.
void TestPublishSending::anotherWorkshopAtTheSamePlaceIsAnother()
{
    QCOMPARE(send().code, 0);
    prepareNews(u"Titre"_s);
    QProcess first;
    m_publisher->startUntil(first, 12, {u"envoyer"_s});
    QTRY_VERIFY_WITH_TIMEOUT(Publisher::isStopped(first), kLongEnough);
    QVERIFY(QDir().rename(m_publisher->path(QString()), m_publisher->beside(u"de côté"_s)));
    QVERIFY(QDir().mkpath(m_publisher->path(QString())));
    QCOMPARE(m_publisher->run({u"init"_s, u"http://veyra.test"_s}).code, 0);
    const Publisher::Result second = send();
    first.kill();
    QVERIFY(first.waitForFinished(kLongEnough));
    QCOMPARE(second.code, 2);
    QVERIFY2(second.errors.contains(u"Un autre atelier envoie vers cette destination"_s),
             qPrintable(second.errors));
}

VEYRA_CORE_TEST_MAIN(TestPublishSending)
#include "TestPublishSending.moc"
