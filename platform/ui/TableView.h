#pragma once
// A scrolling list of rows in sections. The data source answers the counts
// and makes (or reuses) the cell of a row; the delegate answers heights,
// header and footer views, and hears selection, display and the scroll
// callbacks. Only the rows that show have cells: as the offset changes the
// cells that leave go to a pool by reuse identifier and the rows that come
// in are asked for, so dequeueing returns a cell that left. reloadData asks
// everything again and rebuilds the visible cells at once.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "ui/ReusePool.h"
#include "ui/ScrollView.h"
#include "ui/TableViewCell.h"

namespace ui {

class TableView;

struct IndexPath {
    int section = 0;
    int row = 0;
    constexpr IndexPath() = default;
    constexpr IndexPath(int section_, int row_) : section(section_), row(row_) {}
    // As rows are usually written: row first.
    static constexpr IndexPath forRow(int row, int section) { return IndexPath(section, row); }
    auto operator<=>(const IndexPath&) const = default;
};

enum class TableViewStyle { Plain = 0, Grouped = 1 };
enum class TableViewScrollPosition { None = 0, Top = 1, Middle = 2, Bottom = 3 };
// Recorded with each update; nothing moves over time.
enum class TableViewRowAnimation { Fade = 0, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewSeparatorStyle { None = 0, SingleLine = 1 };

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int numberOfSections(TableView& table) { return 1; }
    virtual int numberOfRows(TableView& table, int section) = 0;
    virtual std::shared_ptr<TableViewCell> cellForRow(TableView& table, const IndexPath& indexPath) = 0;
    // A plain header (or footer) label when not empty and the delegate has no view.
    virtual std::string titleForHeader(TableView& table, int section) { return ""; }
    virtual std::string titleForFooter(TableView& table, int section) { return ""; }
    virtual bool canEditRow(TableView& table, const IndexPath& indexPath) { return true; }
    // The person confirmed a delete or an insert in edit mode.
    virtual void commitEditingStyle(TableView& table, TableViewCellEditingStyle style, const IndexPath& indexPath) {}
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Returned by the height questions for "the table's own value".
    static constexpr double kTableDefault = -1;

    virtual double heightForRow(TableView& table, const IndexPath& indexPath) { return kTableDefault; }
    virtual double heightForHeader(TableView& table, int section) { return kTableDefault; }
    virtual double heightForFooter(TableView& table, int section) { return kTableDefault; }
    virtual ViewPtr viewForHeader(TableView& table, int section) { return nullptr; }
    virtual ViewPtr viewForFooter(TableView& table, int section) { return nullptr; }
    virtual void willDisplayCell(TableView& table, TableViewCell& cell, const IndexPath& indexPath) {}
    virtual void didEndDisplayingCell(TableView& table, TableViewCell& cell, const IndexPath& indexPath) {}
    // The row to select instead, or nullopt for none.
    virtual std::optional<IndexPath> willSelectRow(TableView& table, const IndexPath& indexPath) { return indexPath; }
    virtual void didSelectRow(TableView& table, const IndexPath& indexPath) {}
    virtual void didDeselectRow(TableView& table, const IndexPath& indexPath) {}
    virtual TableViewCellEditingStyle editingStyleForRow(TableView& table, const IndexPath& indexPath)
    {
        return TableViewCellEditingStyle::Delete;
    }
    virtual std::string titleForDeleteConfirmation(TableView& table, const IndexPath& indexPath) { return "删除"; }
};

class TableView : public ScrollView {
public:
    static constexpr double kDefaultRowHeight = 44;
    static constexpr double kDefaultSectionHeaderHeight = 22;
    static constexpr double kDefaultSectionFooterHeight = 22;
    // At most this many idle cells are kept per reuse identifier.
    static constexpr size_t kReusePoolLimit = 64;

    explicit TableView(const Rect& frame = Rect(), TableViewStyle style = TableViewStyle::Plain);
    ~TableView() override;
    const char* className() const override { return "TableView"; }
    TableViewStyle style() const { return m_style; }

    TableViewDataSource* dataSource() const { return m_dataSource; }
    // Not owned; clear it (and the delegate) before they go.
    void setDataSource(TableViewDataSource* d);
    // The same object as the scroll delegate when it is a table delegate.
    TableViewDelegate* tableDelegate() const;
    void setDelegate(ScrollViewDelegate* d) override;

    double rowHeight = kDefaultRowHeight;
    double sectionHeaderHeight = kDefaultSectionHeaderHeight;
    double sectionFooterHeight = kDefaultSectionFooterHeight;
    TableViewSeparatorStyle separatorStyle() const { return m_separatorStyle; }
    void setSeparatorStyle(TableViewSeparatorStyle s);
    Color separatorColor = Color::white(0.78);
    // Left inset of the separator lines.
    double separatorInset = 15;
    const ViewPtr& tableHeaderView() const { return m_tableHeader; }
    void setTableHeaderView(ViewPtr v);
    const ViewPtr& tableFooterView() const { return m_tableFooter; }
    void setTableFooterView(ViewPtr v);
    const ViewPtr& backgroundView() const { return m_backgroundView; }
    void setBackgroundView(ViewPtr v);

    // --- data
    // Asks the counts and heights again and rebuilds the visible cells now.
    void reloadData();
    int numberOfSections();
    // 0 for a section out of range.
    int numberOfRows(int section);
    bool hasRow(const IndexPath& ip);

    // --- cells
    // An idle cell with that identifier (prepared for reuse), or a new one
    // from the factory registered for it, or nullptr.
    std::shared_ptr<TableViewCell> dequeueReusableCell(const std::string& identifier);
    using CellFactory = std::function<std::shared_ptr<TableViewCell>(const std::string& identifier)>;
    void registerCell(const std::string& identifier, CellFactory factory);
    // Idle cells kept for an identifier.
    size_t reusableCellCount(const std::string& identifier) const;

    // The cells that show, top to bottom, and their rows.
    std::vector<std::shared_ptr<TableViewCell>> visibleCells();
    std::vector<IndexPath> indexPathsForVisibleRows();
    // The cell of a row that shows, or nullptr.
    std::shared_ptr<TableViewCell> cellForRow(const IndexPath& ip);
    std::optional<IndexPath> indexPathForCell(const TableViewCell* cell);
    // Content coordinates.
    std::optional<IndexPath> indexPathForRowAtPoint(Point p);
    std::vector<IndexPath> indexPathsForRows(const Rect& rect);
    // Content coordinates; empty for a row or section out of range.
    Rect rectForRow(const IndexPath& ip);
    Rect rectForSection(int section);
    Rect rectForHeader(int section);
    Rect rectForFooter(int section);
    // The header (footer) view of a section that shows, or nullptr.
    ViewPtr headerView(int section);
    ViewPtr footerView(int section);

    // --- scrolling
    // False (and nothing moves) for a row out of range.
    bool scrollToRow(const IndexPath& ip, TableViewScrollPosition position, bool animated);

    // --- selection (no delegate calls: those come with taps)
    bool allowsSelection = true;
    bool allowsSelectionDuringEditing = false;
    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    // nullopt clears the selection. False for a row out of range.
    bool selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position);
    void deselectRow(const IndexPath& ip, bool animated);
    // As a tap on the row's cell: willSelect, deselect the old row, select,
    // didSelect. False when selection is off or the row does not exist.
    bool tapRow(const IndexPath& ip);

    // --- edit mode and updates
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    // Updates between these are checked together at the end.
    void beginUpdates();
    // False when the data source's counts do not match the changes; the
    // table then reloads everything (a real list would stop the program).
    bool endUpdates();
    bool insertRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
    bool deleteRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
    bool reloadRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation);
    bool insertSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    bool deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation);
    // Why the last update was refused ("" when it was not).
    const std::string& lastUpdateError() const { return m_updateError; }
    TableViewRowAnimation lastRowAnimation() const { return m_lastAnimation; }

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    friend class TableViewCell;
    struct Section {
        double top = 0;      // of the header
        double headerHeight = 0;
        double footerHeight = 0;
        std::vector<double> rowTops; // row count + 1 entries: the last is the end of the rows
        double bottom() const { return rowTops.back() + footerHeight; }
    };
    // The table's header or footer view in its slot, the rows moved for it.
    void replaceEndView(ViewPtr& slot, ViewPtr v);
    void measure();
    // Every visible cell back to the pool, heights asked again, the rows
    // that show asked for. The cells stay in the table meanwhile: a row
    // that still shows gets its own cell again, so a touch on it goes on.
    void rebuild();
    void layoutRows();
    void layoutSectionViews(const Rect& visible);
    ViewPtr makeHeaderFooter(int section, bool header);
    void ensureLoaded();
    void enqueue(const std::shared_ptr<TableViewCell>& cell);
    void configureCell(TableViewCell& cell, const IndexPath& ip);
    void cellTapped(TableViewCell& cell);
    void editControlTapped(TableViewCell& cell);
    void deleteConfirmed(TableViewCell& cell);
    bool update(TableViewRowAnimation animation, const std::function<void()>& record);
    bool commitUpdates();
    // The height of a section's header (or footer).
    double sectionEndHeight(int section, bool header);

    TableViewStyle m_style;
    TableViewDataSource* m_dataSource = nullptr;
    TableViewSeparatorStyle m_separatorStyle = TableViewSeparatorStyle::SingleLine;
    ViewPtr m_tableHeader;
    ViewPtr m_tableFooter;
    ViewPtr m_backgroundView;
    bool m_loaded = false;
    bool m_inLayout = false;
    std::vector<Section> m_sections;
    double m_contentBottom = 0;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_visible;
    std::map<int, ViewPtr> m_headers;
    std::map<int, ViewPtr> m_footers;
    ReusePool<TableViewCell> m_pool{kReusePoolLimit};
    // During a rebuild: the cells the rows showed before (idle, still in the
    // table), those the rows that show now had, and the row being asked for.
    std::map<IndexPath, std::shared_ptr<TableViewCell>> m_parked;
    std::set<const TableViewCell*> m_claimed;
    std::optional<IndexPath> m_asking;
    std::map<std::string, CellFactory> m_factories;
    std::optional<IndexPath> m_selected;
    bool m_editing = false;
    // Changes announced since beginUpdates: deletions by the old indexes,
    // insertions by the new ones.
    struct Pending {
        std::vector<IndexPath> deletedRows, insertedRows, reloadedRows;
        std::vector<int> deletedSections, insertedSections;
    };
    int m_updateDepth = 0;
    Pending m_pending;
    std::string m_updateError;
    TableViewRowAnimation m_lastAnimation = TableViewRowAnimation::None;
};

} // namespace ui
