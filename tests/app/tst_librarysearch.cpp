// The words for a driver library that cannot be used (LibrarySearch.h): for
// a search the loader made, what each folder held, where the search stopped,
// the package's choice and what to do; and the notes for a start that went
// ahead past a file the loader could not take.

#include <QtTest>

#include <cerrno>

#include "LibrarySearch.h"

using librarysearch::Candidate;
using librarysearch::ElfKind;
using librarysearch::List;
using librarysearch::Search;

// Lets a Search travel in a QVariant, which is how the data tables hand one to the tests through
// addColumn and QFETCH.
Q_DECLARE_METATYPE(librarysearch::Search)

class TestLibrarySearch : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the rows by name: it runs the slot ending in _data first, then the slot of the
    // same name without the ending once per row. Renaming one of a pair without the other parts
    // the test from its rows.
    void elfKinds_data();
    void elfKinds();
    void refusalSaysWhereItLooked_data();
    void refusalSaysWhereItLooked();
    void passedOverNotes_data();
    void passedOverNotes();
};

namespace {

// The expected texts below spell this name out instead of using the constant, so a change here
// means changing them too.
constexpr char Library[] = "libKorvane_LEDDriver_SDK.so";

// The numbers are those of an ELF header. Class 1 is 32-bit and 2 is 64-bit; byte order 1 is
// little-endian; machine 3 is i386, 62 is x86-64 and 183 is AArch64. So kind(1, 3) must be
// described as "ELF 32-bit, x86 (i386)".
ElfKind kind(int elfClass, int machine, int byteOrder = 1)
{
    ElfKind result;
    // Both flags have to be set: a default ElfKind counts as "not an ELF file", which one of the
    // refusal rows uses on purpose.
    result.elf = result.complete = true;
    result.elfClass = elfClass;
    result.byteOrder = byteOrder;
    result.machine = machine;
    return result;
}

const ElfKind X86_64 = kind(2, 62);

// Sets the folder and the list only. The rest stays at Candidate's defaults, which the report must
// word as "no libKorvane_LEDDriver_SDK.so". The other two helpers start from this one.
Candidate absent(const char *folder, List list)
{
    Candidate candidate;
    candidate.folder = folder;
    candidate.list = list;
    return candidate;
}

// Found means only that a readable file is there, not that the loader takes it. Whether it fits
// follows from comparing its kind with the program's: a kind(1, 3) file beside an X86_64 program
// is reported as passed over.
Candidate found(const char *folder, List list, const ElfKind &what)
{
    Candidate candidate = absent(folder, list);
    candidate.state = Candidate::State::Found;
    candidate.kind = what;
    return candidate;
}

// `error` is an errno value, whose system text may appear in the line, as "Permission denied" does
// for EACCES. `links` holds the targets in the order they are followed, without the starting file:
// folder /maker with {"/gone.so"} reads "/maker/libKorvane_LEDDriver_SDK.so -> /gone.so". State
// Absent together with links stands for a link whose target is missing.
Candidate failed(const char *folder, List list, Candidate::State state, int error,
                 std::vector<std::string> links = {})
{
    Candidate candidate = absent(folder, list);
    candidate.state = state;
    candidate.error = error;
    candidate.links = std::move(links);
    return candidate;
}

// A program without LD_LIBRARY_PATH, beside nothing: the build folder's
// RUNPATH and two system folders, after the first candidates given.
Search searchWith(std::vector<Candidate> first, const char *loaderMessage)
{
    Search search;
    search.libraryName = Library;
    search.loaderMessage = loaderMessage;
    search.program = X86_64;
    // The order of the candidates is the order of the search, so the system folders have to come
    // last. The system's cache is no candidate; the report adds its line itself, ahead of the
    // system folders.
    search.candidates = std::move(first);
    search.candidates.push_back(absent("/usr/lib/x86_64-linux-gnu", List::System));
    search.candidates.push_back(absent("/usr/lib", List::System));
    return search;
}

// The loader's own message, which the report must repeat as a line. Rows where a file was found
// but passed over use it as well, since the search as a whole still came to nothing.
constexpr char NotFound[] = "libKorvane_LEDDriver_SDK.so: cannot open shared object file: No such file or directory";

QStringList linesOf(const std::string &text) { return QString::fromStdString(text).split('\n'); }

} // namespace

void TestLibrarySearch::elfKinds_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("described");

    // 7 + 9 + 4 + 44 bytes make the 64 of a full 64-bit header, with the machine number 0x3e (62)
    // at offset 18, low byte first. The lengths are given because the bytes contain zeros, at
    // which a plain C string would end. "\x7f" stands apart from "ELF" because the E would
    // otherwise be read as another hex digit.
    const QByteArray header64 = QByteArray("\x7f" "ELF\x02\x01\x01", 7) + QByteArray(9, '\0') +
                                QByteArray("\x03\x00\x3e\x00", 4) + QByteArray(44, '\0');
    // The same layout with class 1 and machine 3. A 32-bit header is shorter: 7 + 9 + 4 + 32 = 52
    // bytes, which must count as complete.
    const QByteArray header32 = QByteArray("\x7f" "ELF\x01\x01\x01", 7) + QByteArray(9, '\0') +
                                QByteArray("\x03\x00\x03\x00", 4) + QByteArray(32, '\0');
    // Byte 5 is the byte order, and 2 makes it big-endian, so offsets 18 and 19 now hold the high
    // byte first: 0 * 256 + 183 = 183. Read in the wrong order they would give 183 * 256 = 46848,
    // and the row would fail.
    QByteArray bigEndianArm64 = header64;
    bigEndianArm64[5] = 2;
    bigEndianArm64[18] = 0;
    bigEndianArm64[19] = char(183);
    QTest::newRow("64-bit x86-64") << header64 << "ELF 64-bit, x86-64";
    QTest::newRow("32-bit x86") << header32 << "ELF 32-bit, x86 (i386)";
    QTest::newRow("big-endian machine number") << bigEndianArm64 << "ELF 64-bit, AArch64 (64-bit ARM)";
    // Four bytes short of 64. The class and the machine number are still within the 60 bytes, so
    // only a check of the length can give this answer.
    QTest::newRow("a 64-bit header cut short") << header64.left(60) << "an ELF file too short for its header";
    QTest::newRow("a text file") << QByteArray("INPUT(libfoo.so)\n") << "not an ELF file";
    QTest::newRow("empty") << QByteArray() << "not an ELF file";
}

void TestLibrarySearch::elfKinds()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, described);
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.constData());
    QCOMPARE(QString::fromStdString(librarysearch::describe(librarysearch::elfKindOf(data, std::size_t(bytes.size())))),
             described);
}

void TestLibrarySearch::refusalSaysWhereItLooked_data()
{
    QTest::addColumn<Search>("search");
    QTest::addColumn<QStringList>("lines");  // these lines, in this order
    QTest::addColumn<QStringList>("absent"); // and none containing these

    // Lines that several rows share, with their two leading spaces: the test compares whole lines,
    // so the indent is part of what is checked.
    const QString cache = "  the system's library cache (/etc/ld.so.cache)";
    const QString system = "  /usr/lib/x86_64-linux-gnu (the system's folders): no libKorvane_LEDDriver_SDK.so";
    const QString whatToDo = "  mkdir -p ~/korvane && cp /path/to/maker/libKorvane_LEDDriver_SDK.so ~/korvane/ && LD_LIBRARY_PATH=~/korvane ledpanel";

    // No candidate here leads through /etc/alternatives, so the paragraph on the package's choice
    // must stay out, hence "alternative" among the absent parts.
    QTest::newRow("nowhere") << searchWith({absent("/build", List::RunPath)}, NotFound)
                             << QStringList{NotFound,
                                            "Where LedPanel looked for libKorvane_LEDDriver_SDK.so, in the loader's order:",
                                            "  /build (the program's RUNPATH): no libKorvane_LEDDriver_SDK.so",
                                            cache, system,
                                            "  /usr/lib (the system's folders): no libKorvane_LEDDriver_SDK.so",
                                            "To use the maker's library, put it in a folder of your own and start LedPanel so:",
                                            whatToDo}
                             << QStringList{"alternative"};

    // A library of the wrong class does not end the search: the folders after it, the cache and
    // the system folders must still be listed.
    QTest::newRow("a 32-bit library on LD_LIBRARY_PATH")
        << searchWith({found("/maker", List::LibraryPath, kind(1, 3)), absent("/build", List::RunPath)},
                      "libKorvane_LEDDriver_SDK.so: wrong ELF class: ELFCLASS32")
        << QStringList{"libKorvane_LEDDriver_SDK.so: wrong ELF class: ELFCLASS32",
                       "  /maker (LD_LIBRARY_PATH): /maker/libKorvane_LEDDriver_SDK.so (ELF 32-bit, x86 (i386)), passed "
                       "over: this is a 32-bit library; LedPanel for Linux is 64-bit",
                       "  /build (the program's RUNPATH): no libKorvane_LEDDriver_SDK.so", cache, system, whatToDo}
        << QStringList();

    // The class matches the program's and only the machine differs, 183 against 62, so the reason
    // must name the machine and not the 32 or 64 bits.
    QTest::newRow("a library for another machine")
        << searchWith({found("/maker", List::LibraryPath, kind(2, 183))}, NotFound)
        << QStringList{"  /maker (LD_LIBRARY_PATH): /maker/libKorvane_LEDDriver_SDK.so (ELF 64-bit, AArch64 (64-bit "
                       "ARM)), passed over: this is a library for AArch64 (64-bit ARM); LedPanel for Linux here is for "
                       "x86-64",
                       cache, system}
        << QStringList();

    // The package with its chosen library moved away: the alternative's link
    // leads nowhere, the search stop ends the RUNPATH's search, and the
    // simulator's folder behind it is not searched.
    QTest::newRow("the package's choice gone")
        << searchWith({absent("/usr/bin", List::RunPath),
                       failed("/usr/lib/ledpanel", List::RunPath, Candidate::State::Absent, ENOENT,
                              {"/etc/alternatives/ledpanel-driver", "/opt/korvane/libKorvane_LEDDriver_SDK.so"}),
                       failed("/usr/lib/ledpanel/search-stop", List::RunPath, Candidate::State::OpenFailed, ELOOP,
                              {"/usr/lib/ledpanel/search-stop/libKorvane_LEDDriver_SDK.so"}),
                       found("/usr/lib/ledpanel/simulator", List::RunPath, X86_64)},
                      NotFound)
        << QStringList{"  /usr/bin (the program's RUNPATH): no libKorvane_LEDDriver_SDK.so",
                       "  /usr/lib/ledpanel (the program's RUNPATH): /usr/lib/ledpanel/libKorvane_LEDDriver_SDK.so -> "
                       "/etc/alternatives/ledpanel-driver -> /opt/korvane/libKorvane_LEDDriver_SDK.so, passed over: the "
                       "link's target does not exist",
                       "  /usr/lib/ledpanel/search-stop (the program's RUNPATH): "
                       "/usr/lib/ledpanel/search-stop/libKorvane_LEDDriver_SDK.so -> "
                       "/usr/lib/ledpanel/search-stop/libKorvane_LEDDriver_SDK.so: it cannot be opened (Too many levels "
                       "of symbolic links), a link that leads back to itself, as the package's search stop; the loader "
                       "searches no further in the program's RUNPATH",
                       cache, system,
                       "The package's driver library is the alternative ledpanel-driver "
                       "(/etc/alternatives/ledpanel-driver), which chooses /opt/korvane/libKorvane_LEDDriver_SDK.so, "
                       "which does not exist.",
                       "To choose another: sudo update-alternatives --config ledpanel-driver", whatToDo}
        << QStringList{"simulator"};

    // The loader names only the first missing symbol, while the report must count and list both.
    Search lacking = searchWith({found("/build", List::RunPath, X86_64), found("/usr/local/lib", List::RunPath, X86_64)},
                                "/build/libKorvane_LEDDriver_SDK.so: undefined symbol: KVUSB_LEDDriverRestoreDefault");
    // Ends the report's list at the candidate with this path. The second library, in
    // /usr/local/lib, and the cache come later in the order and must not be mentioned.
    lacking.loadedPath = "/build/libKorvane_LEDDriver_SDK.so";
    lacking.missingFunctions = {"KVUSB_LEDDriverRestoreDefault", "KVUSB_LEDDriverGetLoadVoltage"};
    QTest::newRow("a library lacking two functions")
        << lacking
        << QStringList{"/build/libKorvane_LEDDriver_SDK.so: undefined symbol: KVUSB_LEDDriverRestoreDefault",
                       "/build/libKorvane_LEDDriver_SDK.so lacks 2 of the 15 functions: KVUSB_LEDDriverRestoreDefault, "
                       "KVUSB_LEDDriverGetLoadVoltage",
                       "  /build (the program's RUNPATH): /build/libKorvane_LEDDriver_SDK.so (ELF 64-bit, x86-64): taken",
                       whatToDo}
        << QStringList{"/usr/local/lib", "cache"};

    Search fromCache = searchWith({absent("/build", List::RunPath)}, "/opt/lib/libKorvane_LEDDriver_SDK.so: undefined "
                                                                       "symbol: KVUSB_LEDDriverSetMode");
    // This path belongs to none of the candidates. All the folders are therefore listed as holding
    // nothing, and the file taken gets a line of its own at the end, without a list's name or an
    // ELF kind.
    fromCache.loadedPath = "/opt/lib/libKorvane_LEDDriver_SDK.so";
    fromCache.missingFunctions = {"KVUSB_LEDDriverSetMode"};
    QTest::newRow("a lacking library the cache found")
        << fromCache
        << QStringList{"/opt/lib/libKorvane_LEDDriver_SDK.so lacks 1 of the 15 functions: KVUSB_LEDDriverSetMode",
                       cache, system, "  /opt/lib/libKorvane_LEDDriver_SDK.so: taken"}
        << QStringList();

    // Unlike a library of the wrong class, a file that is no ELF file ends the search at once, so
    // /build and the cache behind it must not appear.
    QTest::newRow("no ELF file stops the whole search")
        << searchWith({found("/maker", List::LibraryPath, ElfKind{}), absent("/build", List::RunPath)},
                      "/maker/libKorvane_LEDDriver_SDK.so: invalid ELF header")
        << QStringList{"  /maker (LD_LIBRARY_PATH): /maker/libKorvane_LEDDriver_SDK.so (not an ELF file): not a library "
                       "the loader can read; it stops here",
                       whatToDo}
        << QStringList{"/build", "cache"};

    // The search goes on past this file, as the cache line shows. Its contents were never read, so
    // the line gives the error and no ELF kind.
    QTest::newRow("a file that may not be read")
        << searchWith({failed("/maker", List::LibraryPath, Candidate::State::Unreadable, EACCES)}, NotFound)
        << QStringList{"  /maker (LD_LIBRARY_PATH): /maker/libKorvane_LEDDriver_SDK.so, passed over: it may not be "
                       "read (Permission denied)",
                       cache}
        << QStringList();

    // A folder's name from the environment cannot start a line of its own.
    QTest::newRow("a folder with a newline and a bad byte")
        << searchWith({absent("/a\n  /forged (LD_LIBRARY_PATH)\xff", List::LibraryPath)}, NotFound)
        << QStringList{"  /a\\x0a  /forged (LD_LIBRARY_PATH)\\xff (LD_LIBRARY_PATH): no libKorvane_LEDDriver_SDK.so"}
        << QStringList{"\n  /forged"};
}

void TestLibrarySearch::refusalSaysWhereItLooked()
{
    QFETCH(Search, search);
    QFETCH(QStringList, lines);
    // Inside this function the name hides the helper absent() above.
    QFETCH(QStringList, absent);

    const std::string text = librarysearch::refusal(search);
    const QStringList got = linesOf(text);
    qsizetype at = 0;
    for (const QString &line : lines) {
        // Compares whole lines and starts behind the last match, so the wanted lines must come in
        // order, each matched by a line of its own. Lines in between are let through: a row need
        // not list the entire report.
        const qsizetype index = got.indexOf(line, at);
        QVERIFY2(index >= 0, qPrintable("no line \"" + line + "\" in order in:\n" + got.join('\n')));
        at = index + 1;
    }
    // Searched in the undivided text, not line by line, because a part may itself contain a
    // newline: "\n  /forged" could never be found in the split lines.
    for (const QString &part : absent)
        QVERIFY2(!QString::fromStdString(text).contains(part), qPrintable(part + " in:\n" + got.join('\n')));
}

void TestLibrarySearch::passedOverNotes_data()
{
    QTest::addColumn<Search>("search");
    QTest::addColumn<QStringList>("notes");

    // The library was loaded in these searches, so there is no loader message, and loadedPath
    // tells which file was taken. A file that was there but passed over before it makes a note.
    Search past32 = searchWith({found("/maker", List::LibraryPath, kind(1, 3)), found("/build", List::RunPath, X86_64)}, "");
    past32.loadedPath = "/build/libKorvane_LEDDriver_SDK.so";
    QTest::newRow("a 32-bit library before the simulator")
        << past32
        << QStringList{"the loader passed over /maker/libKorvane_LEDDriver_SDK.so (ELF 32-bit, x86 (i386)): this is a "
                       "32-bit library; LedPanel for Linux is 64-bit; it took /build/libKorvane_LEDDriver_SDK.so instead"};

    // Neither neighbour makes a note: /maker holds no file at all, and the 32-bit library in
    // /usr/local/lib comes after the one taken, so the loader never reached it.
    Search first = searchWith({absent("/maker", List::LibraryPath), found("/build", List::RunPath, X86_64),
                               found("/usr/local/lib", List::RunPath, kind(1, 3))},
                              "");
    first.loadedPath = "/build/libKorvane_LEDDriver_SDK.so";
    QTest::newRow("the first file found taken") << first << QStringList();

    // Here /maker does hold an entry, a link to a missing file. That makes a note, where the
    // plainly empty /maker of the row above makes none.
    Search dangling = searchWith({failed("/maker", List::LibraryPath, Candidate::State::Absent, ENOENT, {"/gone.so"}),
                                  found("/build", List::RunPath, X86_64)},
                                 "");
    dangling.loadedPath = "/build/libKorvane_LEDDriver_SDK.so";
    QTest::newRow("a link that leads nowhere")
        << dangling
        << QStringList{"the loader passed over /maker/libKorvane_LEDDriver_SDK.so -> /gone.so: the link's target does "
                       "not exist; it took /build/libKorvane_LEDDriver_SDK.so instead"};
}

void TestLibrarySearch::passedOverNotes()
{
    QFETCH(Search, search);
    QFETCH(QStringList, notes);
    QStringList got;
    for (const std::string &note : librarysearch::passedOver(search))
        got << QString::fromStdString(note);
    // Compares the complete list, so a superfluous note fails as well; the row that expects an
    // empty list depends on this.
    QCOMPARE(got, notes);
}

// These tests only build and compare text, so a core application without a display is enough.
QTEST_GUILESS_MAIN(TestLibrarySearch)
#include "tst_librarysearch.moc"
