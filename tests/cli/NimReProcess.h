#pragma once

#include <QByteArray>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTest>

// One run of the built nimra-re: its arguments, what it was given on standard input, and what
// came back.
struct NimRe {
    QByteArray out;
    QByteArray err;
    int exitCode = -1;

    static NimRe run(const QStringList& arguments, const QByteArray& input = {},
                     const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment())
    {
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(NIMRA_RE), arguments);
        NimRe result;
        if (!process.waitForStarted(30000))
            return result;
        process.write(input);
        process.closeWriteChannel();
        // Generous: a helper's runtime may start slowly on a busy machine.
        if (!process.waitForFinished(120000)) {
            process.kill();
            process.waitForFinished();
            return result;
        }
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        return result;
    }
};
