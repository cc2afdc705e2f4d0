#pragma once

#include "platform/Connectivity.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace nimra::web {
class TransferInterrupt;
}

namespace nimra::update {

class Downloader;

// The version this program carries; the manifest's version is compared with it byte by byte.
inline constexpr char builtInVersion[] = "5.1.0";
inline constexpr char programFileName[] = "Nimra正则调试.exe";
inline constexpr char downloadFileName[] = "temp.exe";

// "http://" + host + "/Sondex/NimraVer.txt"; a host that already names its scheme keeps it.
std::string manifestUrlForHost(const std::string& host);
// The manifest address on the update server the build was configured with.
std::string defaultManifestUrl();
// The maker's Ed25519 public key the build was configured with, as 64 hexadecimal digits;
// empty when the build has none (its update check then does nothing at all).
std::string defaultPublicKey();

// The online update: at start-up it probes the update server and, when the manifest names
// another version than builtInVersion, downloads the new program file into the run folder as
// "temp.exe", starts it and asks the program to end; the new program finishes the exchange of
// files when it starts.
//
// The manifest comes over plain HTTP, so nothing in it is trusted by itself: "temp.exe" is
// made executable and started only when the manifest's `signature` verifies, by the maker's
// public key built into the program, over the manifest's version, a line feed and the file's
// bytes. A complete file that fails is deleted. Without a usable key, and in a run folder this
// program cannot write (an installed copy), the check does nothing at all.
//
// Lives on the GUI thread; its signals are delivered there only. The check itself runs on an
// update thread of its own, which the destructor stops and waits for (destroy it before the
// Downloader it was given).
class UpdateCheck : public QObject {
    Q_OBJECT
public:
    using ConnectivityTest = std::function<bool()>;

    UpdateCheck(Downloader& downloader, std::string manifestUrl, std::string runDirectory,
                std::string publicKey, ConnectivityTest isOnline = &net::isOnline,
                QObject* parent = nullptr);
    ~UpdateCheck() override;

    // On the GUI thread: asks the connectivity test and, on line, starts the update thread,
    // which probes the manifest address (5-second time-out) and goes on only when the reply
    // contains "name". Off line, or with a failed probe, nothing is shown. Without a usable
    // public key, or when the run folder cannot be written, it returns before the
    // connectivity test: no request, no thread, nothing shown. Runs once per object.
    void StartUpdateCheck();

    // The running program's file, by which the check recognises that the download file is
    // the program itself or an identical copy of it (either would restart the program for
    // nothing, for ever). /proc/self/exe unless changed.
    void setRunningProgram(std::string path) { m_runningProgram = std::move(path); }

    // Whether StartUpdateCheck started the update thread (which first probes the server).
    bool threadStarted() const { return m_started; }

    static QString newVersionText();
    static QString progressText(int percent);
    static QString upToDateText();
    static QString notCompletedText();
    // A downloaded or left-over "temp.exe" whose signature did not verify was deleted (or the
    // manifest carried no signature that could be checked): nothing was started.
    static QString refusedText();

signals:
    void statusMessage(const QString& text);
    // The new program is running: the program should now close normally and exit with
    // exitCode.
    void quitRequested(int exitCode);
    // The update thread ended without replacing the program.
    void finished();
    // The probe found no manifest ("name" missing, server silent or failing); nothing was done.
    void probeRejected();

private:
    void run();
    // Ends with a started program (true) or with nothing started (false).
    bool finishExchange(const std::string& downloadFile, const std::string& version,
                        const std::string& signature);
    bool downloadNewVersion(const std::string& url, const std::string& downloadFile,
                            const std::string& sha256, const std::string& version,
                            const std::string& signature);
    // Deletes a complete download file that does not carry the maker's signature.
    bool verifiedOrDeleted(const std::string& downloadFile, const std::string& version,
                           const std::string& signature);
    bool stopping() const;
    // The single hop from the update thread to the GUI thread.
    void onGuiThread(std::function<void()> work);
    void showStatus(const QString& text);

    Downloader& m_downloader;
    std::string m_manifestUrl;
    std::string m_runDirectory;
    std::string m_publicKey;
    ConnectivityTest m_isOnline;
    std::string m_runningProgram = "/proc/self/exe";

    bool m_started = false;
    std::thread m_thread;
    // Raised when the object goes: ends the probe's and the manifest's waits at once.
    std::unique_ptr<web::TransferInterrupt> m_interrupt;
    bool m_refused = false; // update thread only
    std::mutex m_mutex;
    std::condition_variable m_threadDone;
    bool m_threadEnded = false;
};

} // namespace nimra::update
