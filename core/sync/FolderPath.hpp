#pragma once
// The shared log carried by an ordinary folder that several Macs share through a file-sync
// service or a network share. Everything in it is outside input: another Mac, a sync client
// or anyone with access may have written it. So nothing below the folder is followed (every
// name is reached from its own folder's descriptor), reads are bounded and never wait, and
// no file is ever put where another Mac's file of that name stands.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <sys/stat.h>

#include "platform/RootedFolder.hpp"
#include "support/Locked.hpp"
#include "sync/ActionPath.hpp"
#include "sync/FolderCache.hpp"
#include "sync/PathAnalysis.hpp"
#include "sync/PathError.hpp"
#include "sync/PathListing.hpp"
#include "sync/PathSource.hpp"

namespace quib {

class FolderPath final : public ActionPath, public PathSource {
public:
    // Seconds since 1970, as file times come from the disk.
    using Date = double;

    // Every disk call a test may need to replace, so that it can play any file system.
    struct IO {
        // The file's bytes; throws (FileError, NotDownloaded) when it cannot be read.
        std::function<std::string(const std::filesystem::path&)> read;
        std::function<bool(const std::filesystem::path&)> isDataless;
        std::function<void(const std::filesystem::path&)> requestDownload;
        std::function<Date()> now;
        // 0, or the errno of the failure; EEXIST when the target name stands.
        std::function<int(const std::filesystem::path&, const std::filesystem::path&)> rename;
        std::function<int(const std::filesystem::path&, const std::filesystem::path&)> link;
        // The modification date a file shows, given the one the disk gave; when empty, the
        // disk's own. A test plays with it a sync client that shows one Mac an older copy of
        // a file, with that copy's time, while the others see the file as it stands.
        std::function<Date(const std::filesystem::path&, Date)> dated;
        // The change time a folder shows, given the modification date it shows and the disk's
        // own change time; when empty, the disk's own. A test plays with it a file system
        // whose change times are kept to the second, or one that keeps none of its own and
        // shows the modification date for both.
        std::function<Date(const std::filesystem::path&, Date, Date)> changed;

        // The disk itself, below `folder` only: any path elsewhere, or one that passes
        // through a link, fails. Reads are bounded by readLimit. This system has no
        // files whose data stay elsewhere, so isDataless is false and requestDownload
        // does nothing.
        static IO live(const std::filesystem::path& folder);
    };

    // What an IO replacement throws for a file whose data are not on this Mac.
    struct NotDownloaded {};

    struct DiskCalls {
        int stats = 0;
        int listings = 0;
        int reads = 0;
        friend bool operator==(const DiskCalls&, const DiskCalls&) = default;
    };

    struct FileStamp {
        std::optional<std::int64_t> size;
        std::optional<Date> modified;
        friend bool operator==(const FileStamp&, const FileStamp&) = default;
    };
    // What a folder shows of its last change: its modification date, which tools that copy a
    // folder's date set back, and its change time, which only the file system's clock sets.
    struct FolderStamp {
        Date modified = 0;
        Date changed = 0;
        friend bool operator==(const FolderStamp&, const FolderStamp&) = default;
    };

    using Entry = RootedFolder::Entry;
    using Kind = RootedFolder::Kind;

    // The folder's identity file.
    struct PathFile {
        std::string id;
        std::optional<std::string> createdAt;  // "2026-12-16T09:00:00Z"
        std::vector<std::string> from;
        // 1 from builds whose claims name no start; pathFileFormat from those that do.
        std::int64_t format = 1;
        friend bool operator==(const PathFile&, const PathFile&) = default;
    };

    static constexpr const char* pathFileName = "quib-path.json";
    // The format of the identity files this build makes: every claim a Mac of such a start
    // places names it. A claim that names none was placed by a build before that, so under a
    // start of format 1.
    static constexpr std::int64_t pathFileFormat = 2;
    static constexpr const char* spoiltFolderName = "spoilt";
    static constexpr const char* probeFailedReason =
        "Quib cannot sync through this folder: it can replace a file another Mac has just "
        "written, so two Macs could each keep their own. A Dropbox or OneDrive folder, or an "
        "SMB or NFS share, works.";
    static const char* const googleDriveReason;
    static const char* const syncthingReason;
    static const char* const iCloudDriveReason;

    // The most of a file that is read: a valid batch stays far below its 4 MiB, a claim
    // below 4 KiB, a path file below 64 KiB. A copy counts as its base's kind.
    static constexpr std::size_t batchReadLimit = 4 * 1024 * 1024;
    static constexpr std::size_t claimReadLimit = 4 * 1024;
    static constexpr std::size_t smallReadLimit = 64 * 1024;
    // How old, by its modification time, a temporary of a placing is when a pass removes it.
    static constexpr Date staleTemporaryAge = 3600;
    static std::size_t readLimit(std::string_view fileName);

    // `home` is the user's home folder, which the refusal of known sync services needs.
    FolderPath(const std::filesystem::path& folder, IO io, std::filesystem::path home);

    // The absolute, normalised form of a folder, without a trailing separator.
    static std::filesystem::path standardised(const std::filesystem::path& folder);

    const std::filesystem::path& folder() const { return folder_; }
    const IO& io() const { return io_; }
    DiskCalls diskCalls() const;

    // The sentence refusing a folder kept by a sync service this log cannot trust.
    static std::optional<std::string> unsupportedReason(const std::filesystem::path& folder,
                                                        const std::filesystem::path& home);

    // Reads the folder's identity, creating it in an empty folder, and proves once per
    // identity and place that the folder never lets a second file replace a first one.
    // Throws PathError.
    PathIdentity identify(const std::optional<std::string>& known,
                          const std::vector<std::string>& from,
                          const std::optional<std::string>& probed = std::nullopt) override;
    // Whether `probed`, the memo an identify answered, was made at `folder`: it names the
    // place beside the identity, so a path state tells which folder it was last found at.
    static bool probedAt(std::string_view probed, const std::filesystem::path& folder);
    // The folder's identity files: the one that stands, and every other readable candidate
    // that holds another id, under its name in name order. Of several starts, one that Macs
    // other than its maker joined stands before one that only its maker joined, and that
    // before one nobody joined, whatever the clocks that dated them said: Macs that had
    // joined the folder never give way to a Mac that only arrived. Which start a Mac joined
    // is told by the newest claim under each key, which names it (`joinedBy`); among starts
    // joined alike, standsBefore. Throws only what readDirectory throws.
    struct PathFiles {
        std::optional<PathFile> standing;
        std::vector<std::pair<std::string, PathFile>> others;
        // Of several starts, those some Mac's newest claim counts for, each with the keys
        // of the Macs whose claims do.
        std::map<std::string, std::set<std::string>> joined;
    };
    PathFiles readPathFiles();
    // The identity file that stands. Throws only what readDirectory throws.
    std::optional<PathFile> readPathFile();
    // Whether `a` stands before `b`: the one made first, by its "createdAt", stands, so that
    // a file a sync client brings in later never displaces one that Macs joined and wrote
    // under; a file without one was written before files carried their date and is older
    // than any that has one. Equal dates, as of two Macs starting one empty folder in the
    // same second, go to the smaller id. A total order on what the files hold, so that
    // every Mac that reads the same files picks the same one.
    static bool standsBefore(const PathFile& a, const PathFile& b);
    // The error a pass of a Mac that joined this folder gives while the folder is there and
    // holds nothing of Quib's (not mounted, or not synced yet), read without writing
    // anything; nothing while the folder holds anything else or is not there at all.
    std::optional<PathError> emptiedFolder();
    static PathError emptiedFolderError(const std::string& rootText);

    static std::string encodePathFile(const PathFile& file);
    // Nothing unless an object with an id that is a UUID's canonical text; "from" entries
    // that are not are dropped.
    static std::optional<PathFile> decodePathFile(std::string_view bytes);

    // Counted disk operations on paths below the folder. A path that passes through a
    // link, or lies outside, reads as missing.
    // Throws PathError.unreachable when the folder cannot be listed.
    std::vector<Entry> readDirectory(const std::filesystem::path& directory);
    FileStamp fileStat(const std::filesystem::path& file);
    // One stat, counted, of a path below the folder's root, never following a link out.
    bool statBelow(const std::filesystem::path& path, struct stat& info);
    bool isDirectory(const std::filesystem::path& path);  // a real folder, not a link to one
    std::optional<Date> modificationDate(const std::filesystem::path& file);
    // Counted as one stat, like modificationDate.
    std::optional<FolderStamp> folderStamp(const std::filesystem::path& folder);

    // A write the folder refused: the folder's own path and the system's reason, whatever
    // file below it was being written.
    PathError cannotWrite(const std::string& reason) const;
    // Creates the file, which must not exist, with all the bytes made durable; a failure
    // leaves no file. Throws PathError.unwritable.
    void writeNewFile(std::string_view bytes, const std::filesystem::path& file);
    // Writes the bytes under a temporary name in `temporaryFolder` and gives them the
    // target's name only where no file stands there. True when the file now stands under
    // the target name; false when one already did (nothing changed). Throws
    // PathError.unwritable, or PathError.unsupportedFolder with probeFailedReason where the
    // file system can neither rename without replacing nor link; no temporary file is left
    // unless the process dies midway.
    bool placeExclusively(std::string_view bytes, const std::filesystem::path& target,
                          const std::filesystem::path& temporaryFolder);
    // Removes the temporary files of placings that a dead process left in a key folder
    // more than a day ago; at most once an hour per key. Never throws.
    void tidyTemporaries(const std::string& key, const std::filesystem::path& keyFolder);

    // ---- the listing ----

    // One listing of the folder and its analysis, kept for the rest of a run.
    struct RunListing {
        PathListing scan;
        PathAnalysis analysis;
        // The batches the analysis verified, in its order, with what each established: the
        // analysis holds again while each of them still verifies the same.
        std::vector<std::pair<std::string, PathEntry>> verifiedFiles;
        std::vector<PathVerified> verifiedAs;
        // The stamp of each key folder whose entries the listing holds.
        std::map<std::string, FolderStamp> keyStamps;
    };
    struct KeyFolderNames {
        std::vector<Entry> entries;
        bool cached = false;  // from the listing cache: the folder is unchanged
    };

    // The root and every key folder, each file known by its name and its type: a key-named
    // root entry that is not a real folder, and anything in a key folder that is not a
    // regular file, is foreign. Throws PathError.unreachable when a folder cannot be listed.
    PathListing listFolder();
    // The same, from the root's entries already listed; a key folder whose stamp is in
    // `stamps` is not asked for it again, and `stamps` learns the others.
    PathListing listFolder(std::vector<Entry> rootEntries,
                           std::map<std::string, std::optional<FolderStamp>>& stamps);
    // A key folder's entries, from the cache while its stamp stays the same, and for a day at
    // most since this Mac last listed it in full.
    KeyFolderNames listKeyFolder(const std::string& key, const std::filesystem::path& at);
    KeyFolderNames listKeyFolder(const std::string& key, const std::filesystem::path& at,
                                 std::optional<FolderStamp> stamp);
    // Within a run, the listing and analysis of the run's first read; the session learns
    // which keys the caches answer for.
    std::shared_ptr<const RunListing> listAndAnalyse(PathSession& session);
    // Whether a claim of `ownKeys` in a key folder `scan` took from the caches no longer
    // stands as cached; then the caches of such folders are forgotten, to be listed afresh.
    bool forgetChangedOwnClaims(const std::set<std::string>& ownKeys, const PathListing& scan);
    void setRun(bool open);

    // ---- the protocol ----

    Seqs position() override;
    Fetched fetch(const Seqs& lacking) override;
    Fetched fetch(const Seqs& lacking, const WiresTaken& take) override;
    OwnListing::Shared own(const std::set<std::string>& keys, const Stamps& checked,
                           const StampsMark& mark, const std::set<std::string>& tidying) override;
    // Places the claim, then the batch, each only where no file stands; an earlier send of
    // the same batch is found and nothing is written. Throws PathError: unavailable for a
    // machine that is not a UUID, clash when another batch holds the claim or the name,
    // spoilt when the batch file standing there cannot be read.
    PathState::Stamp send(const Batch& batch) override;
    // Move one file of a key folder into spoilt/<KEY>/ under its name and the time.
    // Throws PathError.
    void setAside(const std::string& name, const std::string& key) override;
    void setAsideClaim(std::int64_t seq, const std::string& key) override;
    bool mayBeABatch(const std::string& name, const std::string& key) override;
    std::optional<std::string> fileBytes(const std::string& name, const std::string& key) override;
    bool beginsWith(const std::string& name, const std::string& key,
                    const std::string& bytes) override;
    void setAsideByHand(const std::string& name, const std::string& key) override;
    void setAsideClaimByHand(std::int64_t seq, const std::string& key) override;
    // Moves a root identity file that another one stands before into spoilt/, once it is
    // read again and still holds another id than the one that stands, and no Mac's newest
    // claim counts for it but those of the `forgotten`, who leave no start: the Macs on a
    // start are told to leave it, and moved away under them it would leave a copy that sees
    // the starts otherwise with none. Throws
    // MoveAside::Refusal::gone or ::joined when either does not hold, PathError when the
    // folder refuses.
    void setAsideOtherPathByHand(const std::string& name,
                                 const std::set<std::string>& forgotten) override;
    // Deletes what the head covers, key by key in ascending order; the count deleted.
    // Throws only when the folder cannot be listed.
    std::int64_t prune(const Compaction::Head& coveredBy, const Seqs& refused,
                       const std::set<std::string>& forgotten) override;
    void beginRun() override { setRun(true); }
    void endRun() override { setRun(false); }
    // What earlier passes, in this process or another, learnt of the folder's files: taken
    // back once, after identify finds the folder it was learnt from, and handed to the sync
    // state again whenever it has changed since.
    void resume(const std::optional<Blob>& token, const std::optional<std::string>& header,
                const IndexRows& rows, const IndexAnswers& answers = {}) override;
    // Reads the identity file and takes back what resume handed over when it names the
    // folder that was learnt from; no probe, and a stale temporary is left for a pass.
    // Throws PathError.unreachable when the folder cannot be listed.
    std::optional<PathIdentity> recognise() override;
    std::optional<PathCursorChange> cursor() override;

    // An existing claim at the batch's first seq: accepted when it names this batch; the
    // length it states.
    std::int64_t checkClaim(const Batch& batch, const std::string& key,
                            const std::filesystem::path& at);
    // An existing batch file under the batch's name: accepted when it holds this batch.
    void checkBatch(const Batch& batch, const std::filesystem::path& at);

    // ---- what the shared readers ask of the folder ----

    PathClaimRead readClaim(const std::string& key, std::int64_t seq,
                            PathSession& session) override;
    std::optional<PathVerified> verify(const std::string& key, const PathEntry& entry,
                                       PathSession& session) override;
    // Within a run, a batch verified before costs one attribute read of the file from its
    // key folder, opened once a run, and no lookup by its whole id.
    bool verifies(const std::string& key, const PathEntry& entry, PathSession& session) override;
    BatchRead readBatch(const std::string& key, const PathEntry& entry,
                        PathSession& session) override;
    PathSource::FileStamp stamp(const std::string& key, const std::string& name) override;
    std::optional<double> ownClock() override { return io_.now(); }
    OwnCopy ownCopy(const std::string& key, const PathCopy& copy) override;
    void prefetch(const Items&, PathSession&) override {}
    bool prefetchesOwn() const override { return false; }

private:
    using KeyListing = FolderCache::Listing;
    using CachedClaim = FolderCache::Claim;
    static bool isOrCameFrom(const PathFile& file, const std::string& id);
    // The writers of the Macs' newest claims, by the id of each start they count for: a claim
    // names the start its Mac had joined, which counts for that start and for any started
    // from it; one that names none counts for every start of format 1. Only the newest
    // claim that reads under each key folder is asked (a few are tried), so that a Mac that
    // left one start and joined another counts for the one it is on. Never throws: a key
    // folder that cannot be listed, or a claim that cannot be read, counts for nothing.
    std::map<std::string, std::set<std::string>> joinedBy(
        const std::vector<Entry>& root, const std::vector<std::pair<std::string, PathFile>>& files);
    // Why a Mac that knows the path `known` may not use the folder whose identity files
    // are `files`, where the one that stands is neither `known` nor started from it.
    PathError refusal(const PathFiles& files, const std::string& known,
                      const std::string& rootText);
    // Whether an identity file set aside in the spoilt folder is `known` or was started from
    // it. Never throws: a spoilt folder that cannot be read holds nothing.
    bool setAsideHolds(const std::string& known);
    // The identity file of exactly `known` that the spoilt folder holds, if one reads whole;
    // the first there that `wanted` takes. Neither throws.
    std::optional<PathFile> setAsideFileOf(const std::string& known);
    std::optional<PathFile> setAsideFile(const std::function<bool(const PathFile&)>& wanted);
    // Whether the folder still holds, under the same name, size and date, batch files this
    // Mac knew on the path `known`. Never throws.
    bool holdsBatchesOf(const std::string& known);
    // Keeps the identity that stands for this object's caches, and the others for fetch.
    void noteStanding(const PathFiles& files);
    // A fetch's answer with the identity files that lost listed among its skipped files.
    Fetched withOtherPaths(Fetched fetched);
    // Whether a folder without an identity holds only what an empty one may.
    static bool holdsOnlyIgnoredNames(const std::vector<Entry>& entries);
    // A batch verified once, and the run that last trusted it.
    struct KnownBatch {
        PathVerified record;
        std::uint64_t trustedIn = 0;
    };
    using KnownBatches = std::map<std::string, KnownBatch>;
    // A key folder held open for the rest of a run.
    struct KeyFolder {
        KeyFolder(int descriptor, std::filesystem::path place)
            : fd(descriptor), at(std::move(place)) {}
        ~KeyFolder();
        KeyFolder(const KeyFolder&) = delete;
        KeyFolder& operator=(const KeyFolder&) = delete;
        int fd = -1;
        std::filesystem::path at;  // where it is, for IO::dated alone
    };
    struct CacheState {
        std::map<std::string, KeyListing> listings;  // by key
        KnownBatches verified;                       // by file id
        std::map<std::string, CachedClaim> claims;   // by claim cache key
        std::map<std::string, Date> tidied;
        bool inRun = false;
        std::shared_ptr<const RunListing> runListing;
        // Batches verified since the run's listing was made are trusted, as its names are,
        // until the run ends or this Mac writes: those whose trustedIn is this run.
        std::uint64_t run = 1;
        // The last batch found by key and name: a reader walking a chain finds the next
        // one beside it. Dropped with the batch it names.
        KnownBatches::iterator hint;
        bool hinted = false;
        // The last claim found: an analysis asks for a chain's claims in turn, each the
        // one after the last. Dropped with any claim taken out.
        std::map<std::string, CachedClaim>::const_iterator claimHint;
        bool claimHinted = false;
        std::string runKey;
        std::shared_ptr<const KeyFolder> runKeyFolder;
        // The last run's listing and analysis with the root's entries it was made from,
        // kept only when nothing in it needs a disk call of its own (no foreign, waiting or
        // copied file, no unreadable claim, no claim without its batch): a later run whose
        // root lists the same, whose key folders kept their dates and whose snapshot
        // batches verify the same takes it as it stands instead of sorting, parsing and
        // analysing every name again.
        std::shared_ptr<const RunListing> lastListing;
        std::shared_ptr<const RootedFolder> runRoot;
        std::vector<Entry> lastRoot;
        DiskCalls calls;
        // The last date read of each key folder: a stamp of the folder's own file system, which
        // settles a file of it dated well before (FolderCache::settled).
        std::map<std::string, Date, std::less<>> folderDates;
        // The batch records and claims of `verified` and `claims` read while racy, each with
        // when its date was first seen (FolderCache); seldom any.
        FolderCache::RacyDates racyRecords;
        FolderCache::RacyDates racyClaims;
        // Entries stored while racy, counted: a run's listing made beside one is not kept for
        // later runs, which would take it without asking the disk again.
        std::uint64_t racyStores = 0;
        // The caches a later process may take back: `changes` counts every change of
        // listings, verified and claims, `stored` is its value when they last matched what
        // the sync state holds, for the folder `identified`.
        std::uint64_t changes = 0;
        std::optional<std::uint64_t> stored;
        std::optional<std::string> identified;
        bool resumed = false;
        // Set by recognise: this object only reads, so a run removes nothing.
        bool readsOnly = false;
        std::optional<FolderCache> restored;  // taken back, waiting for identify
        // The identity files identify found beside the one that stands, which every fetch
        // lists as skipped.
        std::vector<Skipped> otherPaths;

        void putListing(const std::string& key, KeyListing listing);
        void dropListing(const std::string& key);
        // Remembered as read at `readAt`: racy while its date may still be given to a change
        // made after the read.
        void putVerified(const std::string& fileId, const PathVerified& record, Date readAt);
        void putClaim(const std::string& claimKey, CachedClaim claim, Date readAt);
        // Whether the record or claim under `id` is racy.
        static bool holds(const FolderCache::RacyDates& racy, std::string_view id) {
            return !racy.empty() && racy.contains(id);
        }
        // Notes in `racy` whether the record or claim `id` ("KEY/..."), dated `modified` and
        // read at `readAt`, is racy, keeping the date first seen while its stamp stayed the
        // same (`sameStamp`). True when what the cache keeps of it changed.
        bool noteRacy(FolderCache::RacyDates& racy, const std::string& id,
                      std::optional<Date> modified, bool sameStamp, Date readAt);
        void dropClaim(const std::string& claimKey);
        // Takes back what an earlier process learnt of the folder `id`, beside what this one
        // has learnt itself.
        void adopt(const std::string& id);

        void forgetPruned(const std::string& key, const std::set<std::string>& batches,
                          const std::vector<std::int64_t>& claims);
        void forgetVerified(const std::string& fileId);
        // The claim under its cache key, looked up beside the last one found first.
        std::optional<CachedClaim> findClaim(const std::string& claimKey);
        // The batch "key/name", looked up beside the last one found first.
        KnownBatches::iterator findVerified(const std::string& key, const std::string& name);
        // Ends what this run trusted.
        void endTrust();
        // The key folder this run holds open for `key`, if any.
        std::shared_ptr<const KeyFolder> keptFolder(const std::string& key) const {
            return inRun && runKey == key ? runKeyFolder : nullptr;
        }
    };
    // Reading one batch file: the batch with what it established, or why not.
    struct BatchFileRead {
        std::optional<Batch> batch;
        PathVerified verified;
        std::optional<Skipped> skipped;
    };

    // What a batch file of this size and date holding this batch establishes.
    static PathVerified recordOf(const Batch& batch, std::int64_t size,
                                 std::optional<Date> modified);
    BatchFileRead readBatchFile(const std::string& key, const PathEntry& entry);
    // verify from the file itself, after what was kept did not answer.
    std::optional<PathVerified> verifyByReading(const std::string& key, const PathEntry& entry,
                                                const std::string& fileId, PathSession& session);
    // fileStat of a file named by its key folder and name, through the run's key folder.
    FileStamp statInKeyFolder(const std::string& key, const std::string& name);
    // One file of an open key folder, uncounted.
    FileStamp statIn(const KeyFolder& folder, const std::string& name);
    // The same, uncounted, through `folder` when the caller already holds it.
    FileStamp statInKeyFolder(const std::string& key, const std::string& name,
                              std::shared_ptr<const KeyFolder> folder);
    // The key folder `key` opened for attribute reads, kept as the run's while a run is
    // open; none when it cannot be opened.
    std::shared_ptr<const KeyFolder> openKeyFolder(const std::string& key);
    // fileStat of a file named by its path below the root ("KEY/name").
    FileStamp statBelow(const std::string& relative);
    void addKeyFolder(const std::string& key, PathListing& listing,
                      std::map<std::string, std::optional<FolderStamp>>& stamps);
    // The last run's listing, when the root lists as `root` did, nothing it rests on changed
    // and the listing cache still answers for each of its key folders; `stamps` learns every
    // key folder stamp read on the way.
    std::shared_ptr<const RunListing> reuseListing(
        const std::vector<Entry>& root, std::map<std::string, std::optional<FolderStamp>>& stamps,
        PathSession& session);
    // Whether a run's listing may serve a later run: nothing in it asks a disk call of its
    // own, every key folder's entries came with a date, and its analysis met no batch it
    // could not read.
    static bool quiet(const RunListing& listing, const PathSession& analysed);
    Skipped foreignEntry(const std::string& name, const std::optional<std::string>& key,
                         const std::filesystem::path& at);
    // True for a temporary of a placing, which is never listed: one older than
    // `staleTemporaryAge` is removed within a run, a younger one counted in `temporaries`.
    bool passesTemporary(const std::filesystem::path& folder, const std::string& name,
                         PathListing& listing);
    void dropRunListing();
    // The key folder of a machine key given by a caller; PathError.unavailable unless the
    // key is a UUID.
    std::string machineFolderName(const std::string& key) const;
    // Makes a folder below the root unless a real folder stands there. 0, or the errno;
    // ENOTDIR when something else stands under the name.
    int makeRealFolder(const std::string& relative) const;
    bool exists(const std::filesystem::path& path) const;  // uncounted; links not followed
    // `byHand`: a file that is no longer there is said to be gone (MoveAside::Refusal)
    // rather than the folder unreachable.
    void moveAside(const std::string& name, const std::string& key,
                   const std::function<void(CacheState&, const std::string&)>& forget,
                   bool byHand = false);

    std::optional<std::string> below(const std::filesystem::path& path) const;
    // The root folder, opened once in a run and kept until it ends (a warm pass stats
    // every chain batch, and opening the root for each cost more than the stat), or
    // afresh outside a run or when `withinRun` is false; nothing when it cannot be opened.
    std::shared_ptr<const RootedFolder> openRoot(bool withinRun = true) const;
    void count(int DiskCalls::*counter) const;
    // A batch or claim file's bytes, counted as a stat and a read, or why they cannot be had
    // now (a download asked for where the file is not on this Mac).
    std::variant<std::string, Skipped::Why> readCounted(const std::filesystem::path& file);
    // Gives `from` the name `to` only where no file stands under it: 0, or the errno of the
    // exclusive rename, or of the link that stands in for it where the file system cannot
    // rename without replacing. `noExclusiveWay`, when given, tells whether the file system
    // can do neither, and so cannot refuse a taken name at all.
    int placeOnto(const std::filesystem::path& from, const std::filesystem::path& to,
                  bool* noExclusiveWay = nullptr) const;
    bool remove(const std::filesystem::path& file) const;
    void probeFolder();

    std::filesystem::path folder_;
    IO io_;
    std::filesystem::path home_;
    Locked<CacheState> state_;
};

}  // namespace quib
