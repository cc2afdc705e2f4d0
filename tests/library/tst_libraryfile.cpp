/*
 * Exercises LibraryFile, the JSON library document, together with LibraryStore, which keeps one
 * such file in a folder, and LibraryWriter, which serializes a file in steps. The tests parse a
 * hand-made file full of keys the program does not model. They check that reading, serializing,
 * editing, recording history, importing and exporting keep those keys and their order, so an
 * unchanged document serializes to the same bytes. They also check the refusals: malformed or
 * foreign files are rejected with a message naming the place, reading leaves the file alone, and a
 * store holding a broken file refuses to save over it.
 */
#include "library/LibraryFile.h"
#include "library/LibraryStore.h"
#include "library/LibraryWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using nimra::library::Expect;
using nimra::library::LibraryFile;

namespace {

// A file as a person might have merged it by hand: keys the program does not know at every
// level, in an order of their own.
const char* kHandMade = R"json({"version": 1, "format": "nimra-regex-library", "owner": {"team": "运维"},
 "entries": [{"pattern": "(\\d{4})-(\\d{2})", "name": "日期", "flags": "g", "flavor": "python",
              "replacement": "\\2/\\1", "colour": "红", "tests": [
                 {"input": "x 2024-05 y", "expect": "match", "groups": ["2024", null], "note": 7},
                 {"input": "2024-05", "expect": "replace", "output": "05/2024"}]}],
 "history": [{"pattern": "a", "flags": "gm", "flavor": "python", "time": "2026-12-13T10:00:00Z"}],
 "z-last": [1.5, true]})json";

} // namespace

// Each private slot is one test; refusesWhatIsNotALibrary runs once for every row of its _data
// twin.
class TestLibraryFile : public QObject {
    Q_OBJECT

private slots:
    void readsTheEntries();
    void writesBackWhatItRead();
    void refusesWhatIsNotALibrary_data();
    void refusesWhatIsNotALibrary();
    void writesAtomically();
    void editsKeepWhatTheProgramDoesNotKnow();
    void historyMergesRepeatsAndKeepsTheLastThousand();
    void searchesNameDescriptionAndExpression();
    void theStoreNeverWritesOverABrokenFile();
    void importAndExportKeepWhatTheProgramDoesNotKnow();
    void theWriterInStepsGivesTheSameBytes();
    void workingTestsComeBackAndABadListReadsAsNone();
};

void TestLibraryFile::readsTheEntries()
{
    std::string problem;
    const auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY2(file, problem.c_str());
    QCOMPARE(file->entries().size(), 1u);
    const auto& entry = file->entries()[0];
    QCOMPARE(entry.name, std::string("日期"));
    QCOMPARE(entry.flavor, std::string("python"));
    // Flags "g" set global only.
    QVERIFY(entry.global() && !entry.multiline() && !entry.ignoreCase());
    QCOMPARE(entry.tests.size(), 2u);
    QCOMPARE(entry.tests[0].expect, Expect::Match);
    QVERIFY(entry.tests[0].groups);
    // A JSON null in groups reads as an unset group, distinct from an empty string.
    QCOMPARE(*entry.tests[0].groups, (std::vector<std::optional<std::string>>{"2024", std::nullopt}));
    QCOMPARE(entry.tests[1].expect, Expect::Replace);
    QCOMPARE(entry.tests[1].output, std::string("05/2024"));

    // A file without flavor or flags is the program's own dialect with none.
    const auto bare = LibraryFile::parse(R"json({"format": "nimra-regex-library", "version": 1,
                                            "entries": [{"pattern": "a"}]})json", problem);
    QVERIFY(bare);
    // pcre2 is the flavor when the key is absent.
    QCOMPARE(bare->entries()[0].flavor, std::string("pcre2"));
    QVERIFY(bare->entries()[0].flags.empty());
}

void TestLibraryFile::writesBackWhatItRead()
{
    std::string problem;
    const auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY(file);
    const std::string written = file->serialize();
    // Every key kept, in the file's own order.
    for (const char* kept : {"\"owner\"", "\"team\": \"运维\"", "\"colour\": \"红\"", "\"note\": 7", "\"z-last\""})
        QVERIFY2(written.find(kept) != std::string::npos, kept);
    // Key order follows the input, not an order of the program's own: in the hand-made file
    // version comes before format, and pattern comes before name.
    QVERIFY(written.find("\"version\"") < written.find("\"format\""));
    QVERIFY(written.find("\"pattern\"") < written.find("\"name\""));
    // Byte-stable: what the program wrote, read and written again, is the same bytes.
    const auto again = LibraryFile::parse(written, problem);
    QVERIFY(again);
    QCOMPARE(again->serialize(), written);

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("library.json")).toStdString();
    // Writing and reading back must give the same document, and the bytes on disk must equal
    // serialize().
    QVERIFY(again->write(path));
    const auto fromDisk = LibraryFile::read(path, problem);
    QVERIFY(fromDisk);
    QCOMPARE(fromDisk->serialize(), written);
    QFile onDisk(QString::fromStdString(path));
    QVERIFY(onDisk.open(QIODevice::ReadOnly));
    QCOMPARE(onDisk.readAll().toStdString(), written);

    // A new library is a file of the format.
    const auto fresh = LibraryFile::parse(LibraryFile().serialize(), problem);
    QVERIFY(fresh && fresh->entries().empty());
}

void TestLibraryFile::refusesWhatIsNotALibrary_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("said");
    // Each row pairs the file's bytes with a fragment the problem text must contain, mostly the
    // JSON path of the cause, such as entries[0] or entries[0].tests[0].
    QTest::newRow("not JSON") << QByteArray(R"json({"format": "nimra-regex-library", )json") << QStringLiteral("不是有效的 JSON");
    // An empty file is reported as invalid JSON, the same as a truncated one.
    QTest::newRow("empty") << QByteArray() << QStringLiteral("不是有效的 JSON");
    QTest::newRow("another format") << QByteArray(R"json({"format": "other", "version": 1})json") << QStringLiteral("format");
    // Only version 1 is read; a later version is refused by its number.
    QTest::newRow("a newer version") << QByteArray(R"json({"format": "nimra-regex-library", "version": 2})json")
                                     << QStringLiteral("version 2");
    QTest::newRow("entries not a list")
        << QByteArray(R"json({"format": "nimra-regex-library", "version": 1, "entries": {}})json") << QStringLiteral("entries");
    QTest::newRow("no pattern") << QByteArray(R"json({"format": "nimra-regex-library", "version": 1, "entries": [{}]})json")
                                << QStringLiteral("entries[0] 缺少 pattern");
    // x is not a known flag, so the message points at the entry's whole flags field.
    QTest::newRow("unknown flag")
        << QByteArray(R"json({"format": "nimra-regex-library", "version": 1, "entries": [{"pattern": "a", "flags": "gx"}]})json")
        << QStringLiteral("entries[0].flags");
    QTest::newRow("unknown flavor")
        << QByteArray(R"json({"format": "nimra-regex-library", "version": 1, "entries": [{"pattern": "a", "flavor": "perl"}]})json")
        << QStringLiteral("\"perl\"");
    // Without output a replace case has no expected text, so the whole file is refused.
    QTest::newRow("replace without output")
        << QByteArray(R"json({"format": "nimra-regex-library", "version": 1, "entries": [{"pattern": "a",
                         "tests": [{"input": "a", "expect": "replace"}]}]})json")
        << QStringLiteral("entries[0].tests[0] 缺少 output");
    // Group values must be strings or null.
    QTest::newRow("a group that is a number")
        << QByteArray(R"json({"format": "nimra-regex-library", "version": 1, "entries": [{"pattern": "(a)",
                         "tests": [{"input": "a", "expect": "match", "groups": [1]}]}]})json")
        << QStringLiteral("groups");
}

void TestLibraryFile::refusesWhatIsNotALibrary()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, said);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("library.json"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    std::string problem;
    // read returns nothing on refusal and fills problem.
    QVERIFY(!LibraryFile::read(path.toStdString(), problem));
    QVERIFY2(QString::fromStdString(problem).contains(said), problem.c_str());
    // Reading never touches the file.
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), bytes);
}

void TestLibraryFile::writesAtomically()
{
    // A write that cannot happen leaves the old file whole.
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("ro"));
    QVERIFY(QDir().mkpath(folder));
    const std::string path = (folder + QStringLiteral("/library.json")).toStdString();
    QVERIFY(LibraryFile().write(path));
    // The folder loses its write permission while library.json itself stays writable, so only a
    // write that creates a new file in the folder is refused, and the failed write must leave the
    // old bytes.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    std::string problem;
    const auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY(file);
    // Root ignores permission bits, so the refusal can only be checked for other users.
    if (::geteuid() != 0)
        QVERIFY(!file->write(path));
    // Permission is given back before the last check, so a failure there still lets QTemporaryDir
    // remove the folder.
    QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    if (::geteuid() != 0)
        QCOMPARE(LibraryFile::read(path, problem)->serialize(), LibraryFile().serialize());
}

void TestLibraryFile::editsKeepWhatTheProgramDoesNotKnow()
{
    std::string problem;
    auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY(file);
    const std::string before = file->serialize();
    // Setting an entry to what it is changes no byte.
    file->setEntry(0, file->entries()[0]);
    QCOMPARE(file->serialize(), before);

    nimra::library::Entry changed = file->entries()[0];
    changed.name = "年月";
    changed.tests.resize(1);
    // resize drops the replace case, and the first case's second group goes from null to "05".
    changed.tests[0].groups->back() = "05";
    file->setEntry(0, changed);
    const std::string written = file->serialize();
    // The unknown keys of the entry, its case and the root survive the edit, next to the new name.
    for (const char* kept : {"\"colour\": \"红\"", "\"note\": 7", "\"owner\"", "\"年月\""})
        QVERIFY2(written.find(kept) != std::string::npos, kept);
    QVERIFY(written.find("05/2024") == std::string::npos); // the second case went
    QVERIFY(written.find("\"pattern\"") < written.find("\"name\""));

    // A new entry, a removal and its undo: the removed entry comes back whole, in its place.
    nimra::library::Entry added;
    added.name = "新";
    added.pattern = "x";
    file->addEntry(added);
    QCOMPARE(file->entries().size(), 2u);
    const auto reread = LibraryFile::parse(file->serialize(), problem);
    QVERIFY2(reread, problem.c_str());
    QCOMPARE(reread->entries()[1].pattern, std::string("x"));
    // An added entry is written with the pcre2 flavor, so the reread file names it.
    QCOMPARE(reread->entries()[1].flavor, std::string("pcre2"));
    const std::string withTwo = file->serialize();
    // removeEntry hands back what it removed, unknown keys included, and inserting it at the same
    // index restores the exact bytes of the two-entry file.
    auto removed = file->removeEntry(0);
    QCOMPARE(file->entries().size(), 1u);
    QCOMPARE(file->entries()[0].name, std::string("新"));
    file->insertEntry(0, std::move(removed));
    QCOMPARE(file->serialize(), withTwo);
}

void TestLibraryFile::historyMergesRepeatsAndKeepsTheLastThousand()
{
    std::string problem;
    auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY(file);
    QCOMPARE(file->history().size(), 1u);
    // The same run as the last only moves its time on; another flag is another run.
    QVERIFY(file->record({"a", "gm", "python", "2026-12-13T11:00:00Z"}));
    QCOMPARE(file->history().size(), 1u);
    QCOMPARE(file->history()[0].time, std::string("2026-12-13T11:00:00Z"));
    // The identical record, time included, changes nothing and returns false.
    QVERIFY(!file->record({"a", "gm", "python", "2026-12-13T11:00:00Z"}));
    QVERIFY(file->record({"a", "g", "python", "2026-12-13T11:00:01Z"}));
    QVERIFY(file->record({"a", "gm", "python", "2026-12-13T11:00:02Z"}));
    QCOMPARE(file->history().size(), 3u); // only consecutive repeats merge

    // 3 + 1500 = 1503 runs, and only the newest kHistoryLimit are kept, so with p500 first the
    // limit is 1000, dropping the three a runs and p0 to p499, and p1499 is last.
    for (int k = 0; k < 1500; ++k)
        file->record({"p" + std::to_string(k), "", "pcre2", "2026-12-13T12:00:00Z"});
    QCOMPARE(file->history().size(), LibraryFile::kHistoryLimit);
    QCOMPARE(file->history().front().pattern, std::string("p500"));
    QCOMPARE(file->history().back().pattern, std::string("p1499"));
    // The file says the same, and keeps its other keys.
    const auto reread = LibraryFile::parse(file->serialize(), problem);
    QVERIFY(reread);
    QCOMPARE(reread->history().size(), LibraryFile::kHistoryLimit);
    QCOMPARE(reread->history().front().pattern, std::string("p500"));
    QVERIFY(reread->serialize().find("\"z-last\"") != std::string::npos);
    // Searching finds the newest first.
    const auto found = reread->findHistory("P149");
    QCOMPARE(found.size(), 10u); // p1490…p1499; p149 went with the oldest
    QCOMPARE(reread->history()[found.front()].pattern, std::string("p1499"));
}

void TestLibraryFile::searchesNameDescriptionAndExpression()
{
    LibraryFile file;
    // The fields are, in order, name, description, pattern, flags and flavor, with the rest left
    // empty.
    file.addEntry({"手机号", "", "^1\\d{10}$", "", "pcre2", "", {}, {}, {}});
    file.addEntry({"Mail", "常见的电子邮件", "@", "", "pcre2", "", {}, {}, {}});
    file.addEntry({"日期", "", "\\d{4}-\\d{2}", "", "pcre2", "", {}, {}, {}});
    // Matching ignores case and looks in name, description and pattern.
    QCOMPARE(file.findEntries("mail"), (std::vector<std::size_t>{1}));
    QCOMPARE(file.findEntries("电子"), (std::vector<std::size_t>{1}));
    // The query is literal text, not an expression: "\d{" occurs in the first and third patterns.
    QCOMPARE(file.findEntries("\\d{"), (std::vector<std::size_t>{0, 2}));
    // An empty query returns every entry.
    QCOMPARE(file.findEntries("").size(), 3u);
}

void TestLibraryFile::theStoreNeverWritesOverABrokenFile()
{
    QTemporaryDir dir;
    const std::string folder = dir.path().toStdString();
    // No file yet: an empty library, written on the first save.
    nimra::library::LibraryStore store(folder);
    QVERIFY(!store.broken());
    store.file().addEntry({"a", "", "a+", "g", "pcre2", "", {}, {}, {}});
    QVERIFY(store.save());
    nimra::library::LibraryStore again(folder);
    QCOMPARE(again.file().entries().size(), 1u);

    // A hand edit that broke the file: said with the place, the bytes kept whatever happens.
    const QByteArray broken = R"json({"format": "nimra-regex-library", "version": 1, "entries": [{"name": "x"}]})json";
    QFile file(QString::fromStdString(store.path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(broken);
    file.close();
    // reload reads the file again; this one has an entry without pattern.
    store.reload();
    QVERIFY(store.broken());
    QVERIFY2(store.problem().find("entries[0] 缺少 pattern") != std::string::npos, store.problem().c_str());
    // A broken store shows an empty library and takes edits in memory only; save refuses, and the
    // bytes on disk stay as they were.
    QVERIFY(store.file().entries().empty());
    store.file().addEntry({"b", "", "b", "", "pcre2", "", {}, {}, {}});
    store.file().record({"b", "", "pcre2", "2026-12-13T10:00:00Z"});
    QVERIFY(!store.save());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), broken);
    file.close();

    // Mended by hand and read again, it is the library once more.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Writing an empty library by hand mends the file; after reload the store saves again.
    file.write(LibraryFile().serialize().c_str());
    file.close();
    store.reload();
    QVERIFY(!store.broken());
    QVERIFY(store.save());
}

void TestLibraryFile::importAndExportKeepWhatTheProgramDoesNotKnow()
{
    QTemporaryDir dir;
    const std::string other = dir.filePath(QStringLiteral("other.json")).toStdString();
    {
        QFile file(QString::fromStdString(other));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kHandMade);
    }
    // The cfg folder does not exist yet when the store is made.
    nimra::library::LibraryStore store(dir.filePath(QStringLiteral("cfg")).toStdString());
    store.file().addEntry({"mine", "", "m", "", "pcre2", "", {}, {}, {}});
    std::size_t added = 0;
    std::string problem;
    // importFrom appends the other file's single entry to the store's own, sets added to 1 and
    // brings along unknown keys such as colour.
    QVERIFY2(store.importFrom(other, added, problem), problem.c_str());
    QCOMPARE(added, 1u);
    QCOMPARE(store.file().entries().size(), 2u);
    QVERIFY(store.file().serialize().find("\"colour\": \"红\"") != std::string::npos);
    // A file that is no library adds nothing and says why.
    const std::string bad = dir.filePath(QStringLiteral("bad.json")).toStdString();
    {
        QFile file(QString::fromStdString(bad));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[1, 2]");
    }
    // A JSON array is no library: the import fails, problem says why, and the entry count stays at
    // 2.
    QVERIFY(!store.importFrom(bad, added, problem));
    QVERIFY(!problem.empty());
    QCOMPARE(store.file().entries().size(), 2u);

    const std::string exported = dir.filePath(QStringLiteral("export.json")).toStdString();
    QVERIFY(store.exportTo(exported));
    const auto read = LibraryFile::read(exported, problem);
    QVERIFY(read);
    QCOMPARE(read->entries().size(), 2u);
    // The exported file holds the entries with their unknown keys, but no history.
    QVERIFY(read->history().empty());
    QVERIFY(read->serialize().find("\"note\": 7") != std::string::npos);
}

void TestLibraryFile::theWriterInStepsGivesTheSameBytes()
{
    std::string problem;
    auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY(file);
    for (int k = 0; k < 7; ++k)
        file->addEntry({"名" + std::to_string(k), "", "a\n\"b", "g", "pcre2", "", {}, {}, {}});
    file->record({"x", "", "pcre2", "t"});
    LibraryFile empty;
    // A full file, with seven extra entries whose patterns need escaping, and an empty one are
    // each written in steps of 1, 3 and 1000; each run must end in fewer than 100 calls and give
    // exactly the bytes of serialize().
    for (const LibraryFile* f : {&*file, &empty})
        for (const std::size_t step : {std::size_t(1), std::size_t(3), std::size_t(1000)}) {
            nimra::library::LibraryWriter writer(*f);
            int steps = 0;
            while (!writer.step(step))
                QVERIFY(++steps < 100);
            QCOMPARE(writer.take(), f->serialize());
        }
    // A change between steps makes the writer stale; started again it writes the new document.
    nimra::library::LibraryWriter writer(*file);
    // step returns false until the document is done, so after one step of 2 the writer is still in
    // progress.
    QVERIFY(!writer.step(2));
    QVERIFY(!writer.stale());
    // Recording a run changes the file under the writer, which stale() then reports; start()
    // begins again from the current document.
    file->record({"y", "", "pcre2", "t"});
    QVERIFY(writer.stale());
    writer.start();
    while (!writer.step(2)) {
    }
    QCOMPARE(writer.take(), file->serialize());
}

void TestLibraryFile::workingTestsComeBackAndABadListReadsAsNone()
{
    std::string problem;
    auto file = LibraryFile::parse(kHandMade, problem);
    QVERIFY(file);
    const std::string before = file->serialize();
    // The hand-made file has no workingTests key.
    QVERIFY(file->workingTests().empty());
    QVERIFY(!file->setWorkingTests({})); // nothing to keep: no key, no byte changed
    QCOMPARE(file->serialize(), before);

    nimra::library::TestCase grouped;
    grouped.input = "x 2024-05";
    grouped.groups = std::vector<std::optional<std::string>>{std::string("2024"), std::nullopt};
    // Setting one case returns true, and setting the same list again changes nothing and returns
    // false.
    QVERIFY(file->setWorkingTests({grouped}));
    QVERIFY(!file->setWorkingTests({grouped}));
    auto again = LibraryFile::parse(file->serialize(), problem);
    QVERIFY(again);
    QCOMPARE(again->workingTests().size(), std::size_t{1});
    // A null group survives the round trip as unset.
    QCOMPARE(again->workingTests()[0].groups->at(1), std::optional<std::string>());
    // Clearing the list removes the key again, giving back the original bytes.
    QVERIFY(again->setWorkingTests({}));
    QCOMPARE(again->serialize(), before);

    // A hand-edited list of another shape is no reason to refuse the whole library.
    auto odd = LibraryFile::parse(R"({"format": "nimra-regex-library", "version": 1, "workingTests": [{"input": 1}]})",
                                  problem);
    QVERIFY(odd);
    // A workingTests list of the wrong shape reads as empty, and the rest of the file is still
    // accepted.
    QVERIFY(odd->workingTests().empty());
}

QTEST_GUILESS_MAIN(TestLibraryFile)
#include "tst_libraryfile.moc"
