#include "update/UpdateCheck.h"

#include "platform/FileIo.h"
#include "platform/ProcessStart.h"
#include "update/Downloader.h"
#include "update/HttpGet.h"
#include "update/ReleaseSignature.h"
#include "web/Encoding.h"
#include "web/HttpRequest.h"
#include "web/TransferInterrupt.h"
#include "json/JsonObject.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <fstream>

#ifndef NIMRA_UPDATE_HOST
#define NIMRA_UPDATE_HOST "http://nimra.update.invalid"
#endif
#ifndef NIMRA_UPDATE_PUBLIC_KEY
#define NIMRA_UPDATE_PUBLIC_KEY ""
#endif

namespace nimra::update {
namespace {

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

bool sameContent(const std::string& a, const std::string& b)
{
    struct stat sa {
    }, sb{};
    if (::stat(a.c_str(), &sa) != 0 || ::stat(b.c_str(), &sb) != 0 || sa.st_size != sb.st_size)
        return false;
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    if (!fa || !fb)
        return false;
    char ba[65536], bb[65536];
    for (;;) {
        fa.read(ba, sizeof ba);
        fb.read(bb, sizeof bb);
        const auto na = fa.gcount(), nb = fb.gcount();
        if (na != nb || !std::equal(ba, ba + na, bb))
            return false;
        if (na == 0)
            return true;
    }
}

std::string sha256OfFile(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file))
        return {};
    return hash.result().toHex().toStdString();
}

std::string lowerCase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The probe of the start-up: the general request with a 5-second time-out, nothing else but
// an interrupt, so that a program closed while a silent server keeps it waiting can end.
std::string probe(const std::string& url, web::TransferInterrupt& interrupt)
{
    web::RequestObject request;
    request.setInterrupt(&interrupt);
    return web::HttpRequest({.url = url, .timeoutSeconds = 5, .requestObject = &request});
}

bool isExecutableFile(const std::string& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR);
}

} // namespace

std::string manifestUrlForHost(const std::string& host)
{
    std::string base =
        host.starts_with("http://") || host.starts_with("https://") ? host : "http://" + host;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/Sondex/NimraVer.txt";
}

std::string defaultManifestUrl()
{
    return manifestUrlForHost(NIMRA_UPDATE_HOST);
}

std::string defaultPublicKey()
{
    return NIMRA_UPDATE_PUBLIC_KEY;
}

QString UpdateCheck::newVersionText()
{
    return QStringLiteral("助手新版本已发布，正在更新中...");
}

QString UpdateCheck::progressText(int percent)
{
    return QStringLiteral("助手新版本已发布，正在更新中[%1%]...").arg(percent);
}

QString UpdateCheck::upToDateText()
{
    return QStringLiteral("版本已是最新，无需更新！");
}

QString UpdateCheck::notCompletedText()
{
    return QStringLiteral("助手新版本未能下载完成，下次启动时将继续更新。");
}

QString UpdateCheck::refusedText()
{
    return QStringLiteral("助手新版本未通过签名校验，已舍弃，下次启动时将重新检查。");
}

UpdateCheck::UpdateCheck(Downloader& downloader, std::string manifestUrl, std::string runDirectory,
                         std::string publicKey, ConnectivityTest isOnline, QObject* parent)
    : QObject(parent), m_downloader(downloader), m_manifestUrl(std::move(manifestUrl)),
      m_runDirectory(std::move(runDirectory)), m_publicKey(std::move(publicKey)),
      m_isOnline(std::move(isOnline)), m_interrupt(std::make_unique<web::TransferInterrupt>())
{
    while (m_runDirectory.size() > 1 && m_runDirectory.back() == '/')
        m_runDirectory.pop_back();
}

UpdateCheck::~UpdateCheck()
{
    if (!m_thread.joinable())
        return;
    m_interrupt->Raise();
    // The transfer clears the downloader's stop flag when it begins, so a stop that lands just
    // before that would be lost: repeat it until the thread has ended.
    std::unique_lock lock(m_mutex);
    while (!m_threadEnded) {
        m_downloader.Stop();
        m_threadDone.wait_for(lock, std::chrono::milliseconds(50));
    }
    lock.unlock();
    m_thread.join();
}

bool UpdateCheck::stopping() const
{
    return m_interrupt->IsRaised();
}

void UpdateCheck::onGuiThread(std::function<void()> work)
{
    // Queued to this object: runs on the GUI thread, and is dropped if the object is gone.
    QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

void UpdateCheck::showStatus(const QString& text)
{
    onGuiThread([this, text] { emit statusMessage(text); });
}

void UpdateCheck::StartUpdateCheck()
{
    if (m_started)
        return;
    // Without the maker's key no download could ever be trusted, and a folder this program
    // cannot write (a packaged installation) can take no new program: in both cases there is
    // nothing to check for, so the server is not even asked.
    if (!isPublicKey(m_publicKey))
        return;
    if (m_runDirectory.empty() || ::access(m_runDirectory.c_str(), W_OK | X_OK) != 0)
        return;
    if (!m_isOnline || !m_isOnline())
        return;
    m_started = true;
    // The probe may wait five seconds for a silent server; it runs on the update thread so
    // that the window is never frozen by it. Its rule is unchanged: without "name" in the
    // reply nothing more happens and nothing is shown.
    m_thread = std::thread([this] {
        const std::string reply = probe(m_manifestUrl, *m_interrupt);
        if (reply.find("name") != std::string::npos && !stopping())
            run();
        else
            onGuiThread([this] { emit probeRejected(); });
        std::lock_guard lock(m_mutex);
        m_threadEnded = true;
        m_threadDone.notify_all();
    });
}

void UpdateCheck::run()
{
    json::JsonObject manifest;
    // The probe's reply is not reused: the manifest is fetched again.
    std::string text = web::UrlDecode(httpGet(m_manifestUrl, m_interrupt.get()), true);
    if (stopping())
        return;
    // A byte-order mark became "?" in the conversion; no member may carry one either.
    text.erase(std::remove(text.begin(), text.end(), '?'), text.end());
    manifest.Parse(text);
    const std::string version = manifest.GetText("version", false);
    const std::string signature = manifest.GetText("signature", false);
    const std::string downloadFile = m_runDirectory + "/" + downloadFileName;

    const bool newVersion = version != builtInVersion;
    if (newVersion) {
        showStatus(newVersionText());
        const std::string url = manifest.GetText("url", false);
        const std::string sha256 = manifest.GetText("sha256", false);
        downloadNewVersion(url, downloadFile, sha256, version, signature);
    }
    if (stopping())
        return; // the program is closing: start nothing, show nothing

    if (finishExchange(downloadFile, version, signature)) {
        onGuiThread([this] { emit quitRequested(0); });
        return;
    }
    showStatus(m_refused ? refusedText() : newVersion ? notCompletedText() : upToDateText());
    manifest.Destroy();
    onGuiThread([this] { emit finished(); });
}

bool UpdateCheck::downloadNewVersion(const std::string& url, const std::string& downloadFile,
                                     const std::string& sha256, const std::string& version,
                                     const std::string& signature)
{
    if (!url.starts_with("http://") && !url.starts_with("https://"))
        return false; // no manifest that could be read, or no address in it: nothing to fetch
    if (!isSignatureText(signature)) {
        // Nothing this file could become would ever be started: it is not fetched at all.
        m_refused = true;
        return false;
    }
    // The download file is this very program (its start could not take the program name):
    // it is neither written to nor, failing a check, deleted; the exchange is finished below.
    if (sameFile(downloadFile, m_runningProgram))
        return false;
    std::string path = downloadFile;
    if (!m_downloader.Open(url, path, true))
        return false;
    // Until its transfer has completed the file must not be startable: a partial program left
    // by an earlier attempt loses its execute permission while it is continued.
    ::chmod(downloadFile.c_str(), 0644);
    const bool complete =
        m_downloader.Download([this] { showStatus(progressText(m_downloader.Percent())); }, [] {});
    if (!complete)
        return false;
    if (!sha256.empty() && lowerCase(sha256) != sha256OfFile(downloadFile)) {
        // A complete file with the wrong content would only be continued (and found wrong)
        // for ever: it goes, and the next start downloads it afresh.
        ::unlink(downloadFile.c_str());
        return false;
    }
    if (!verifiedOrDeleted(downloadFile, version, signature))
        return false;
    return ::chmod(downloadFile.c_str(), 0755) == 0;
}

bool UpdateCheck::verifiedOrDeleted(const std::string& downloadFile, const std::string& version,
                                    const std::string& signature)
{
    if (verifyRelease(downloadFile, version, signature, m_publicKey))
        return true;
    // Not the maker's file for this version, whatever the server claims. Kept, it would only
    // be continued (it is complete) and refused at every start; deleted, the next start
    // fetches whatever is then published.
    ::unlink(downloadFile.c_str());
    m_refused = true;
    return false;
}

bool UpdateCheck::finishExchange(const std::string& downloadFile, const std::string& version,
                                 const std::string& signature)
{
    if (!file::exists(downloadFile))
        return false;
    const std::string programFile = m_runDirectory + "/" + programFileName;

    if (sameFile(downloadFile, m_runningProgram)) {
        // This program is the download file: its start-up could not take the program name
        // because the old program file was still there. Starting a copy of itself would meet
        // the same situation again, so the exchange is finished here: the old file goes and
        // this one takes its name. Where the folder does not allow that, nothing more is tried.
        if (!sameFile(programFile, m_runningProgram))
            ::unlink(programFile.c_str());
        file::renameNoReplace(downloadFile, programFile);
        return false;
    }
    if (sameContent(downloadFile, m_runningProgram)) {
        // A copy of the running program brings nothing new; starting it would only repeat
        // this check (and, with a manifest whose version never equals ours, for ever).
        ::unlink(downloadFile.c_str());
        return false;
    }
    // A file without execute permission is a download still to be completed: it stays for the
    // next attempt to continue. A complete one is started only as the maker signed it.
    if (!isExecutableFile(downloadFile))
        return false;
    if (!verifiedOrDeleted(downloadFile, version, signature))
        return false;
    if (!process::startDetached(downloadFile, m_runDirectory))
        return false;
    ::unlink(programFile.c_str()); // the outcome is not examined: the program ends all the same
    return true;
}

} // namespace nimra::update
