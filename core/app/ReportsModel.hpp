#pragma once
// The model behind the reports window: the period and company shown, one snapshot of the
// report read in a single database read and recomputed every second while a timer runs, the
// selection and focus, the menus, the exports, the entry sheet's reads and the edits made
// from it. It lives on the thread of its loop; the database observation, the timers, the zone
// watch, the settings and the data-changed notice hold it weakly and reach it through a task
// on that loop. Views are told the one property that changed, and only on a different value.
// No window is drawn on Linux; the command-line tool never makes one.
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "actionlog/AppDatabase.hpp"
#include "actionlog/DatabaseObservation.hpp"
#include "app/AgentCopyDrag.hpp"
#include "app/AgentCopyOffer.hpp"
#include "app/AgentCopySheet.hpp"
#include "app/AgentDropPanel.hpp"
#include "app/AgentMark.hpp"
#include "app/EntryNeighbours.hpp"
#include "app/EntryProjectChoice.hpp"
#include "app/ReportsSnapshot.hpp"
#include "app/ReportsWindowValues.hpp"
#include "model/AgentCopyTarget.hpp"
#include "model/Calendar.hpp"
#include "model/AgentCopyTarget.hpp"
#include "model/Company.hpp"
#include "model/DayKey.hpp"
#include "model/EntryFields.hpp"
#include "model/EntryOverlaps.hpp"
#include "model/InstantRange.hpp"
#include "model/PlanItem.hpp"
#include "model/ReportPeriod.hpp"
#include "model/TimeEntry.hpp"
#include "platform/DistributedNotifications.hpp"
#include "platform/Environment.hpp"
#include "platform/TaskRunner.hpp"
#include "platform/ZoneWatch.hpp"
#include "export/ExportArea.hpp"
#include "export/ExportBranding.hpp"
#include "export/ExportContext.hpp"
#include "export/ExportOptions.hpp"
#include "export/ExportPreview.hpp"
#include "export/ExportReport.hpp"
#include "export/ExportScope.hpp"
#include "export/pdf/ReportPDF.hpp"
#include "reports/AgentBand.hpp"
#include "reports/EntryMove.hpp"
#include "reports/EntryMoveDrag.hpp"
#include "reports/EntryPlace.hpp"
#include "reports/RefusedPress.hpp"
#include "reports/ReportAgentSection.hpp"
#include "reports/ReportBucket.hpp"
#include "reports/ReportFocus.hpp"
#include "reports/ReportTimelineAxis.hpp"
#include "reports/TimelineDrag.hpp"
#include "services/TimeEntryService.hpp"
#include "settings/DefaultsSettings.hpp"
#include "settings/DefaultsValues.hpp"
#include "settings/LevelNames.hpp"
#include "support/ChangeRule.hpp"
#include "support/Instant.hpp"
#include "support/Uuid.hpp"

namespace quib {

// What the model runs on beside the window's own arguments; each has a default.
struct ReportsModelSurroundings {
    // The loop whose thread the model lives on; none: the process's shared loop, on
    // which the model is then made.
    std::shared_ptr<TaskRunner> loop;
    std::shared_ptr<ZoneWatch> zoneWatch;  // none: the system's, over `environment`
    // Where the data-changed notice arrives; none: the model hears none.
    std::shared_ptr<DistributedNotificationCenter> notifications;
    std::function<Instant()> clock;  // every "current time"; none: the system clock
    std::string locale = "en_US";    // of the chart
    Environment environment;
};

class ReportsModel : public std::enable_shared_from_this<ReportsModel> {
public:
    // One per observable field.
    enum class Property {
        period,
        companyId,
        report,
        dayGroups,
        chart,
        agentBands,
        companyChoices,
        hasAgentCompany,
        lastError,
        calendar,
        billingIncrementMinutes,
        billingEnabled,
        countsAgentTimeByDefault,
        agentTimeOverride,
        levelNames,
        selectedEntryIds,
        focus,
        expandedDays,
        pickedColumnStart,
        scrollRequest,
        openAgentBands,
        openAgentSections,
        unfoldedAgentRows,
        agentMark,
        savedEntryId,
        isEditingCustomRange,
        entryMoveNotice,
        timelineDrag,
        agentCopyOffer,
    };
    using Observer = ChangeRule<Property>::Observer;
    using ObserverToken = ChangeRule<Property>::Token;
    using Clock = std::function<Instant()>;

    using Surroundings = ReportsModelSurroundings;

    // Makes the model and starts it: its first snapshot is applied (or lastError set) before
    // it returns.
    static std::shared_ptr<ReportsModel> make(std::shared_ptr<AppDatabase> db,
                                              std::shared_ptr<DefaultsSettings> defaults = {},
                                              std::optional<ReportPeriod> period = std::nullopt,
                                              bool ticking = true, Calendar calendar = Calendar(),
                                              Surroundings surroundings = {});
    ~ReportsModel();
    ReportsModel(const ReportsModel&) = delete;
    ReportsModel& operator=(const ReportsModel&) = delete;

    ObserverToken observe(Observer observer) { return changes_.observe(std::move(observer)); }
    void stopObserving(ObserverToken token) { changes_.stopObserving(token); }

    // Fields.
    const std::shared_ptr<AppDatabase>& db() const { return db_; }
    const ReportPeriod& period() const { return period_; }
    const std::optional<Uuid>& companyId() const { return companyId_; }
    const std::optional<Report>& report() const { return report_; }
    const std::vector<ReportDayGroup>& dayGroups() const { return dayGroups_; }
    const std::optional<ReportChart>& chart() const { return chart_; }
    const std::vector<AgentBand>& agentBands() const { return agentBands_; }
    const std::vector<Company>& companyChoices() const { return companyChoices_; }
    bool hasAgentCompany() const { return hasAgentCompany_; }
    const std::optional<std::string>& lastError() const { return lastError_; }
    const Calendar& calendar() const { return calendar_; }
    int billingIncrementMinutes() const { return billingIncrementMinutes_; }
    bool billingEnabled() const { return billingEnabled_; }
    bool countsAgentTimeByDefault() const { return countsAgentTimeByDefault_; }
    const std::optional<bool>& agentTimeOverride() const { return agentTimeOverride_; }
    const LevelNames& levelNames() const { return levelNames_; }
    const std::set<Uuid>& selectedEntryIds() const { return selectedEntryIds_; }
    const ReportFocus& focus() const { return focus_; }
    const std::set<DayKey>& expandedDays() const { return expandedDays_; }
    const std::optional<Instant>& pickedColumnStart() const { return pickedColumnStart_; }
    const std::optional<ReportScrollRequest>& scrollRequest() const { return scrollRequest_; }
    const std::set<Uuid>& openAgentBands() const { return openAgentBands_; }
    const std::set<Uuid>& openAgentSections() const { return openAgentSections_; }
    const std::set<AgentBandRowID>& unfoldedAgentRows() const { return unfoldedAgentRows_; }
    const std::optional<AgentMark>& agentMark() const { return agentMark_; }
    const std::optional<Uuid>& savedEntryId() const { return savedEntryId_; }
    const std::optional<Uuid>& pendingPick() const { return pendingPick_; }
    bool isEditingCustomRange() const { return isEditingCustomRange_; }
    bool isOnScreen() const { return isOnScreen_; }
    bool isWindowVisible() const { return isWindowVisible_; }
    bool isShowing() const { return isOnScreen_ && isWindowVisible_; }
    int generation() const { return generation_; }
    int refreshToken() const { return refreshToken_; }
    bool isTicking() const { return isTicking_; }
    const std::optional<InstantRange>& observedRange() const { return observedRange_; }
    const ReportInputs* inputs() const { return inputs_.get(); }
    const Calendar& baseCalendar() const { return baseCalendar_; }
    const DefaultsValues& appliedDefaults() const { return appliedDefaults_; }
    bool resetsWindowState() const { return resetsWindowState_; }
    const std::optional<Uuid>& selectionAnchor() const { return selectionAnchor_; }
    const std::optional<Uuid>& lastPickedEntryId() const { return lastPickedEntryId_; }
    const std::optional<std::string>& daysZone() const { return appliedDefaults_.dayTimeZone; }
    const DatabaseObservation* observation() const { return observer_.get(); }
    // The entry service over the model's database, made afresh on each use.
    TimeEntryService entries() const { return TimeEntryService(db_); }
    Instant currentTime() const { return clock_(); }
    const std::string& locale() const { return locale_; }

    // Writable fields; the three with follow-up steps restart the observation on a change.
    void setPeriod(ReportPeriod period);
    void setCompanyId(std::optional<Uuid> id);
    void setAgentTimeOverride(std::optional<bool> value);
    void setIsOnScreen(bool onScreen) { isOnScreen_ = onScreen; }
    void setLastError(std::optional<std::string> text);
    void setPendingPick(std::optional<Uuid> id) { pendingPick_ = std::move(id); }
    void setAgentMark(std::optional<AgentMark> mark);
    void windowVisibilityChanged(bool visible, Instant now);

    // Snapshots.
    // With `held`, a read that finds the database where `held` says keeps its figures.
    void refresh(Instant now, const ReportsSnapshotHeld* held = nullptr);
    void observe(Instant now);
    bool reobserveIfRangeMoved(Instant now);
    // Ends the agent time that has ended by the rules, as the app's tick ends it: a read that
    // finds nothing due costs only that read. True when it wrote.
    bool endDueAgentTime(Instant now);
    ReportsSnapshotRequest snapshotRequest(Instant now) const;
    // Loads and computes one snapshot inside the caller's read.
    static ReportsSnapshot readSnapshot(Database& db, const ReportsSnapshotRequest& request,
                                        Instant now, std::string_view locale = "en_US",
                                        const ReportsSnapshotHeld* held = nullptr);
    // No database access.
    static ReportsSnapshot compute(ReportInputs inputs, Instant now,
                                   std::string_view locale = "en_US");
    // The report alone, as a snapshot would read it.
    static Report makeSnapshot(Database& db, const ReportsSnapshotRequest& request, Instant now);
    void apply(ReportsSnapshot snapshot);
    void tick(Instant now);
    void applyDefaults();
    void zoneChanged(const std::string& zone);

    // One read with a noted failure: the failure's sentence goes to lastError and none is
    // returned.
    template <class Body>
    auto read(Body&& body) -> std::optional<decltype(body(std::declval<Database&>()))> {
        try {
            return db_->read([&] { return body(db_->writer()); });
        } catch (const std::exception& error) {
            setLastError(std::string(error.what()));
            return std::nullopt;
        }
    }

    // Period, range and labels.
    void choosePeriod(ReportPeriod period);
    void chooseCustomRange(Instant now);
    std::pair<DayKey, DayKey> customRangeDays(Instant now) const;
    void setCustomRangeStart(const DayKey& day, Instant now);
    void setCustomRangeEnd(const DayKey& day, Instant now);
    bool showsCustomRangeFields() const;
    bool canStepPeriod() const;
    void stepPeriod(int steps, Instant now);
    std::string periodLabel(std::optional<Instant> now, std::string_view locale) const;
    std::optional<std::string> zoneLabel(Instant now) const;
    InstantRange range() const;
    bool countsAgentTime() const { return agentTimeOverride_.value_or(countsAgentTimeByDefault_); }

    // Selection and focus.
    std::vector<ReportEntry> focusedTableEntries() const;
    std::vector<ReportAgentSection> focusedAgentSections() const;
    std::vector<ReportDayGroup> focusedDayGroups() const;
    std::vector<ReportEntry> selectedEntries() const;
    std::vector<Uuid> visibleEntryIds() const;
    bool isExpanded(const DayKey& day) const { return expandedDays_.count(day) > 0; }
    bool isPicked(const DayKey& day) const;
    void selectEntry(const Uuid& id, ReportSelectionGesture gesture);
    void selectEntries(const std::vector<Uuid>& ids);
    void clearSelection();
    std::optional<Uuid> moveSelection(int step);
    bool clickTimelineBlock(const Uuid& id);
    void clearFocusHiding(const Uuid& id);
    void focusOn(const ReportFocus::Item& item, bool adding, int clickCount);
    void clearFocus();
    void toggleDay(const DayKey& day);
    void windowClosed();
    void trimSelectionToFocus();
    void reconcileWindowState(const Report& report, const std::vector<ReportDayGroup>& dayGroups,
                              const std::optional<std::vector<ReportDayGroup>>& previousDayGroups);

    // Agent time.
    std::optional<AgentTimeRow> agentTimeRow() const;
    void toggleAgentTime();
    bool isAgentBandOpen(const Uuid& companyId) const {
        return openAgentBands_.count(companyId) > 0;
    }
    void toggleAgentBand(const Uuid& companyId);
    bool isAgentSectionOpen(const Uuid& companyId) const {
        return openAgentSections_.count(companyId) > 0;
    }
    void toggleAgentSection(const Uuid& companyId);
    bool isAgentRowUnfolded(const AgentBandRowID& id) const {
        return unfoldedAgentRows_.count(id) > 0;
    }
    void toggleAgentRowFold(const AgentBandRowID& id);
    bool clickAgentBlock(const Uuid& entryId);
    void openAgentTime(Instant columnStart, Instant now);

    // Empty state and texts.
    static constexpr std::string_view emptyStateMessage =
        "Start a timer from the menu bar, or add an entry by hand.";
    static constexpr std::string_view billingOffSentence =
        "Billing is off, so no amounts are shown.";
    static constexpr std::string_view billingOffAction = "Turn on in Settings";
    bool showsEmptyState() const;
    std::string emptyStateTitle(Instant now, std::string_view locale) const;
    std::optional<std::string> billingOffNote() const;
    static std::string deleteTitle(std::int64_t count);
    static std::string deleteButtonTitle(std::int64_t count);
    static std::string deleteMessage(const ReportEntry& entry, Instant now);
    static std::string deleteMessage(const std::vector<ReportEntry>& entries, Instant now);

    // Menus.
    std::optional<ReportEntry> reportEntry(const Uuid& id) const;
    void selectForMenu(const Uuid& id);
    std::vector<ReportEntry> menuTargets(const ReportEntry& entry) const;
    EntryMenuState entryMenu(const ReportEntry& entry) const;
    std::vector<ReportFocusMenuItem> focusMenuItems(const ReportEntry& entry) const;
    std::optional<ReportColumnMenu> columnMenu(Instant start, const std::optional<Uuid>& segmentId,
                                               Instant now) const;
    void showColumnEntries(Instant start);
    void openColumn(Instant start, Instant now);
    void pickColumn(Instant start);
    std::optional<std::pair<ReportPeriod, bool>> columnPeriod(Instant start, Instant now) const;
    std::vector<DayKey> columnDays(const ReportBucket& bucket) const;

    // Exports.
    bool canOpenExport() const;
    // Throws the read's error; changes nothing of the model.
    Report exportReport(const ReportPeriod& period, const std::optional<std::set<Uuid>>& companyIds,
                        std::optional<bool> countsAgentTime, Instant now) const;
    std::optional<std::string> entriesCSV() const;
    std::optional<std::string> summaryCSV() const;

    // The entry sheet's choices.
    std::vector<EntryProjectChoice> projectChoices(const std::optional<Uuid>& including);
    std::optional<EntryProjectChoice> newEntryProject(
        const std::vector<EntryProjectChoice>& choices) const;
    std::optional<std::vector<EntryTodoChoice>> todoChoices(const Uuid& projectId,
                                                            const std::optional<Uuid>& keeping);

    // Entry edits and the sheet's reads.
    std::optional<TimeEntry> entry(const Uuid& id);
    bool addEntry(const Uuid& projectId, const std::optional<Uuid>& planItemId, Instant startedAt,
                  Instant endedAt, const std::optional<std::string>& note,
                  const std::optional<std::string>& startZone, Instant now);
    EntrySaveResult saveEntry(const Uuid& id, const Uuid& projectId,
                              const std::optional<Uuid>& planItemId, Instant startedAt,
                              std::optional<Instant> endedAt,
                              const std::optional<std::string>& note, bool keepingStop,
                              const std::optional<std::string>& startZone,
                              const EntryFields& loaded, Instant now);
    bool updateEntry(const Uuid& id, const Uuid& projectId, const std::optional<Uuid>& planItemId,
                     Instant startedAt, std::optional<Instant> endedAt,
                     const std::optional<std::string>& note, bool keepingStop,
                     const std::optional<std::string>& startZone,
                     const std::optional<EntryFields>& loaded, Instant now);
    bool deleteEntry(const Uuid& id) { return deleteEntries({id}); }
    bool deleteEntries(const std::vector<Uuid>& ids);
    std::optional<Uuid> duplicateEntry(const Uuid& id, Instant now);
    std::optional<std::pair<Uuid, Uuid>> splitEntry(const Uuid& id, Instant now);
    EntryNeighbours neighbours(const std::optional<Uuid>& of, const Uuid& projectId, Instant start,
                               double within);
    // The same search inside the caller's read.
    static EntryNeighbours readNeighbours(Database& db, const std::optional<Uuid>& of,
                                          const Uuid& projectId, Instant start, double within);
    EntryOverlaps overlaps(const std::optional<Uuid>& of, const Uuid& projectId,
                           const std::optional<Uuid>& planItemId, Instant start,
                           std::optional<Instant> end, Instant now);
    std::optional<Instant> stoppedElsewhere(const Uuid& id);
    bool isStillRunning(const Uuid& id);
    std::optional<std::vector<PlanItem>> planItemChoices(const Uuid& projectId);

    // The sentence a caught failure shows: worded with the level names when it can be.
    std::string sentence(const std::exception& error) const;

private:
    struct Key {};

public:
    ReportsModel(Key, std::shared_ptr<AppDatabase> db, std::shared_ptr<DefaultsSettings> defaults,
                 const Calendar& calendar, Surroundings& surroundings);

private:
    void start(std::optional<ReportPeriod> period, bool ticking);
    void armSettings();
    void armDayTimer();
    void startRecompute(Instant now);
    void setCalendar(Calendar calendar);
    void setSelection(std::set<Uuid> ids);
    void setExpandedDays(std::set<DayKey> days);
    void setFocus(ReportFocus focus);
    void setPickedColumnStart(std::optional<Instant> start);
    void setIsEditingCustomRange(bool editing);
    void setOpenAgentSections(std::set<Uuid> ids);
    void setUnfoldedAgentRows(std::set<AgentBandRowID> rows);
    void setSavedEntryId(std::optional<Uuid> id);
    void dropFromSelection(const std::set<Uuid>& ids);
    std::pair<DayKey, DayKey> currentCustomDays(Instant now) const;
    const ReportEntry* findEntry(const Uuid& id) const;
    void failed(const std::exception& error);
    template <class Body>
    bool writing(Body&& body);

    std::shared_ptr<AppDatabase> db_;
    std::shared_ptr<DefaultsSettings> defaults_;
    std::shared_ptr<TaskRunner> loop_;
    std::shared_ptr<ZoneWatch> zoneWatch_;
    std::shared_ptr<DistributedNotificationCenter> notifications_;
    Clock clock_;
    std::string locale_;
    ChangeRule<Property> changes_;

    ReportPeriod period_ = ReportPeriod::today();
    std::optional<Uuid> companyId_;
    std::optional<Report> report_;
    std::vector<ReportDayGroup> dayGroups_;
    std::optional<ReportChart> chart_;
    std::vector<AgentBand> agentBands_;
    std::vector<Company> companyChoices_;
    bool hasAgentCompany_ = false;
    std::optional<std::string> lastError_;
    Calendar calendar_;
    int billingIncrementMinutes_ = 0;
    bool billingEnabled_ = true;
    bool countsAgentTimeByDefault_ = false;
    std::optional<bool> agentTimeOverride_;
    LevelNames levelNames_ = LevelNames::freelancer();
    std::set<Uuid> selectedEntryIds_;
    ReportFocus focus_;
    std::set<DayKey> expandedDays_;
    std::optional<Instant> pickedColumnStart_;
    std::optional<ReportScrollRequest> scrollRequest_;
    std::set<Uuid> openAgentBands_;
    std::set<Uuid> openAgentSections_;
    std::set<AgentBandRowID> unfoldedAgentRows_;
    std::optional<AgentMark> agentMark_;
    std::optional<Uuid> savedEntryId_;
    std::optional<Uuid> pendingPick_;
    bool isEditingCustomRange_ = false;
    bool isOnScreen_ = false;
    bool isWindowVisible_ = true;
    std::unique_ptr<DatabaseObservation> observer_;
    int generation_ = 0;
    int refreshToken_ = 0;
    bool isTicking_ = false;
    TimerHandle clockTimer_;
    TimerHandle dayTimer_;
    std::optional<quib::ObserverToken> dataObserver_;
    bool watchesZone_ = false;
    std::optional<InstantRange> observedRange_;
    std::shared_ptr<const ReportInputs> inputs_;
    std::optional<SnapshotMark> inputsMark_;  // where the database stood when inputs_ was read
    Calendar baseCalendar_;
    DefaultsValues appliedDefaults_;
    bool resetsWindowState_ = true;
    std::optional<Uuid> selectionAnchor_;
    std::optional<Uuid> lastPickedEntryId_;
    int defaultsObserver_ = -1;
    bool settingsArmed_ = false;
    bool ticking_ = false;

    // --- Timeline drags. `timelineDrag` is what the view draws and is told of only when its
    // whole minutes or its gain change; `timelineDragCarry` is the same drag moved by every
    // pointer event, told to nobody.
public:
    static constexpr std::string_view entryGoneSentence = "That entry no longer exists.";
    const std::optional<TimelineDrag>& timelineDrag() const { return timelineDrag_; }
    const std::optional<TimelineDrag>& timelineDragCarry() const { return timelineDragCarry_; }
    // The part of the entry that may be dragged when `part` is asked for: only on a one-day
    // report, never agent time, never an edge outside the day; a running entry only by its start.
    std::optional<TimelineDrag::Part> timelineDragPart(const Uuid& id,
                                                       TimelineDrag::Part part) const;
    // False, changing nothing, while a drag runs or when that part may not be dragged.
    bool beginTimelineDrag(const Uuid& id, TimelineDrag::Part part, const ReportTimelineAxis& axis,
                           double width);
    void moveTimelineDrag(double dx, double distance);
    // Saves the dragged edges in one write and reads the report again; true when saved. The
    // drag ends either way; a failure goes to lastError.
    bool endTimelineDrag(Instant now);
    void cancelTimelineDrag();
    // Why a press on the entry's block starts no drag, when there is a reason to show.
    std::optional<RefusedPress> timelineRefusal(const Uuid& id) const;
    // "No To-do", in the user's word for a to-do.
    static std::string noToDoText(const LevelNames& names);

private:
    void clearTimelineDrag();
    std::optional<TimelineDrag> timelineDrag_;
    std::optional<TimelineDrag> timelineDragCarry_;

    // --- Carrying entries to another project or to-do ---
public:
    // The notice of the last move, which offers its undo.
    const std::optional<EntryMove>& entryMoveNotice() const { return entryMoveNotice_; }
    // The carry of an entry of the report; none for agent time, a timer of another Mac or
    // an entry the report or the database no longer holds.
    std::optional<EntryMoveDrag> entryMoveDrag(const Uuid& id);
    // The same, making the entry the selection when it was not selected.
    std::optional<EntryMoveDrag> beginEntryMove(const Uuid& id);
    // Why a press on the entry starts no carry when it is a timer of another Mac, with that
    // Mac's name when the machine list knows it; none otherwise.
    std::optional<RefusedPress> entryMoveRefusal(const Uuid& id);
    // Moves the entry onto the target in one write and keeps the move as the notice; none
    // when it is there already, refused or failed (with the sentence in lastError).
    std::optional<EntryMove> moveEntry(const Uuid& id, const AgentCopyTarget& to, Instant now);
    // Moves the entry back where the move found it, unless it has moved since.
    std::optional<EntryMove> undoEntryMove(const EntryMove& move, Instant now);
    // Ends the notice of that move; a newer notice stays.
    void expireEntryMoveNotice(const Uuid& moveId);
    // "Design" within the same project, "Website · Design" within the same company,
    // "Acme / Website · No To-do" elsewhere; none when the project is gone or the read fails.
    std::optional<std::string> placeText(const EntryPlace& place, const EntryPlace& from);

private:
    std::optional<EntryMove> writeEntryMove(const TimeEntry& entry, const EntryPlace& from,
                                            const EntryPlace& to, Instant now);
    // Inside the caller's read.
    static std::optional<std::string> archivedMoveRefusal(Database& db, const EntryPlace& into,
                                                          const EntryPlace& from);
    void setEntryMoveNotice(std::optional<EntryMove> notice);

    std::optional<EntryMove> entryMoveNotice_;
    // ---- Copying agent time from the band: drags, the mark, the drop panel, drops, the
    // copy sheet and the offer after a copy. Failures never reach the window: they become
    // lastError and the answer none, false, an empty list or a failed outcome. ----
public:
    std::optional<AgentCopyDrag> agentDrag(const Uuid& entryId) const;
    // None without a report.
    std::optional<AgentCopyDrag> agentDrag(const AgentBandRowID& row) const;
    std::optional<AgentCopyDrag> agentDragOfMark() const;
    // No database work; publishes only a changed mark. True when a mark stands afterwards.
    bool markAgentTime(const Uuid& entryId, Instant from, Instant to);
    void clearAgentMark();
    // Unfolds the agent section holding the marked entry and selects it alone.
    void selectMarkedAgentBlock();
    // The user's companies with their unarchived projects and the to-dos a drop may land on.
    std::vector<AgentDropCompany> agentDropPanel(const std::optional<AgentCopyDrag>& drag);
    // The same panel for a drag that is or is not running: an entry move's panel is this.
    std::vector<AgentDropCompany> dropPanel(bool isRunning);
    // "new or other to-do…" in the user's word.
    static std::string otherToDoText(const LevelNames& names);
    AgentDropOutcome dropAgentTime(const AgentCopyDrag& drag, const AgentCopyTarget& target,
                                   Instant now);
    std::optional<AgentCopyResult> copyAgentTime(const AgentCopySheet& sheet, Instant now);
    const std::optional<AgentCopyOffer>& agentCopyOffer() const { return agentCopyOffer_; }
    // Repository keys whose link the user declined while this model lives; never stored.
    const std::set<std::string>& declinedLinkOffers() const { return declinedLinkOffers_; }
    bool acceptLinkOffer(Instant now);
    void dismissAgentCopyOffer();
    void expireAgentCopyOffer(const Uuid& offerId);
    void setAgentCopyOffer(std::optional<AgentCopyOffer> offer);

private:
    // Runs the window's own copy; `after` is where it left the database when the held
    // snapshot stood right up to it, so that nothing else was written since that snapshot.
    AgentCopyResult copyAlone(const std::function<AgentCopyResult()>& copy,
                              std::optional<SnapshotMark>& after);
    void finishAgentCopy(const AgentCopyResult& result, const AgentCopyDrag& drag,
                         const Project& project, const Company& company,
                         const std::optional<SnapshotMark>& after);
    void makeAgentCopyOffer(const AgentCopyResult& result, const AgentCopyDrag& drag,
                            const Project& project, const Company& company);
    std::optional<AgentCopyOffer> agentCopyOffer_;
    std::set<std::string> declinedLinkOffers_;

    // ---- The export sheet's reads and requests, and the window's PDFs. Every export reads
    // its report afresh from the options; the window's own report only seeds the context. ----
public:
    // Every company, archived and agents' ones too; empty (and lastError set) on a failure.
    std::vector<ExportArea> exportAreas();
    ExportContext exportContext(Instant now);
    ReportsSnapshotRequest exportRequest(const ExportOptions& options, Instant now) const;
    // These throw the read's error and leave lastError alone.
    Report exportReport(const ExportOptions& options, Instant now) const;
    ExportReport exportDocument(const ExportOptions& options, Instant now) const;
    std::string exportCSV(const ExportOptions& options, Instant now) const;
    std::string exportHTML(const ExportOptions& options, const ExportBranding& branding,
                           Instant now, std::string_view locale) const;
    // The request is built here; the read and the layout run away from the loop's thread,
    // and `delivered` or `failed` runs back on it.
    void exportPreview(const ExportOptions& options, const ExportBranding& branding, Instant now,
                       std::string locale, std::function<void(ExportPreviewResult)> delivered,
                       std::function<void(std::exception_ptr)> failed) const;

    ExportScope scope(const Report& report) const;
    std::optional<std::string> companyName(const Uuid& id, const Report& report) const;
    ReportPDF pdf(const Report& report, Instant exportedAt, std::string_view locale,
                  const ExportBranding& branding) const;
    // None while the window has no report.
    std::optional<ReportPDF> pdf(Instant exportedAt, std::string_view locale) const;
    // Refreshes first, then lays out the freshest report matching the given one.
    ReportPDF pdfForExport(const Report& given, Instant now, std::string_view locale);
    // The window's report when it covers the same range and companies as `matching`.
    std::optional<Report> currentReport(const Report& matching) const;

private:
    ReportPDF pdf(const Report& report, const ReportPeriod& period, Instant exportedAt,
                  std::string_view locale, const ExportBranding& branding) const;
};

}  // namespace quib
