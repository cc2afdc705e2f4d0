#include "update/UpdateCheck.h"

#include "platform/FileIo.h"
#include "platform/ProcessStart.h"
#include "update/Downloader.h"
#include "update/HttpGet.h"
#include "web/Encoding.h"
#include "web/HttpRequest.h"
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

namespace nimra::update {
namespace {

bool startsWith(const std::string& text, const char* prefix)
{
    return text.rfind(prefix, 0) == 0;
}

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

// The probe of the start-up: the general request with a 5-second time-out, nothing else.
std::string probe(const std::string& url)
{
    return web::HttpRequest(url, 5);
}

} // namespace

std::string manifestUrlForHost(const std::string& host)
{
    std::string base =
        startsWith(host, "http://") || startsWith(host, "https://") ? host : "http://" + host;
    while (!base.empty() && base.back() == '/')
        base.pop_back();
    return base + "/Sondex/NimraVer.txt";
}

std::string defaultManifestUrl()
{
    return manifestUrlForHost(NIMRA_UPDATE_HOST);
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

UpdateCheck::UpdateCheck(Downloader& downloader, std::string manifestUrl, std::string runDirectory,
                         ConnectivityTest isOnline, QObject* parent)
    : QObject(parent), m_downloader(downloader), m_manifestUrl(std::move(manifestUrl)),
      m_runDirectory(std::move(runDirectory)), m_isOnline(std::move(isOnline))
{
    while (m_runDirectory.size() > 1 && m_runDirectory.back() == '/')
        m_runDirectory.pop_back();
}

UpdateCheck::~UpdateCheck()
{
    if (!m_thread.joinable())
        return;
    m_stopping = true;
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
    if (!m_isOnline || !m_isOnline())
        return;
    m_started = true;
    // The probe may wait five seconds for a silent server; it runs on the update thread so
    // that the window is never frozen by it. Its rule is unchanged: without "name" in the
    // reply nothing more happens and nothing is shown.
    m_thread = std::thread([this] {
        const std::string reply = probe(m_manifestUrl);
        if (reply.find("name") != std::string::npos && !m_stopping)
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
    std::string text = web::UrlDecode(httpGet(m_manifestUrl, &m_stopping), true);
    if (m_stopping)
        return;
    // A byte-order mark became "?" in the conversion; no member may carry one either.
    text.erase(std::remove(text.begin(), text.end(), '?'), text.end());
    manifest.Parse(text);
    const std::string version = manifest.GetText("version", false);
    const std::string downloadFile = m_runDirectory + "/" + downloadFileName;

    const bool newVersion = version != builtInVersion;
    if (newVersion) {
        showStatus(newVersionText());
        const std::string url = manifest.GetText("url", false);
        const std::string sha256 = manifest.GetText("sha256", false);
        downloadNewVersion(url, downloadFile, sha256);
    }
    if (m_stopping)
        return; // the program is closing: start nothing, show nothing

    if (finishExchange(downloadFile)) {
        onGuiThread([this] { emit quitRequested(0); });
        return;
    }
    showStatus(newVersion ? notCompletedText() : upToDateText());
    manifest.Destroy();
    onGuiThread([this] { emit finished(); });
}

bool UpdateCheck::downloadNewVersion(const std::string& url, const std::string& downloadFile,
                                     const std::string& sha256)
{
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
    return ::chmod(downloadFile.c_str(), 0755) == 0;
}

bool UpdateCheck::finishExchange(const std::string& downloadFile)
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
    if (!process::startDetached(downloadFile, m_runDirectory))
        return false;
    ::unlink(programFile.c_str()); // the outcome is not examined: the program ends all the same
    return true;
}

} // namespace nimra::update
