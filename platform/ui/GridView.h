#pragma once
// A staggered grid of cells in columns (two unless the data source says
// otherwise): each cell goes to the column that is shortest so far (the
// leftmost of equals), with its own height, so columns of posters with
// one- and two-line titles stay packed. Cells show and are reused as in a
// table: only the cells in view exist, leaving cells go to a pool by reuse
// identifier.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/ReusePool.h"
#include "ui/ScrollView.h"

namespace ui {

class GridView;

class GridViewCell : public View {
public:
    explicit GridViewCell(const std::string& reuseIdentifier = "");
    const char* className() const override { return "GridViewCell"; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }
    // Before the grid hands the cell out again.
    virtual void prepareForReuse() {}
    GridView* gridView() const;

    // A tap that no control inside took selects the cell.
    void touchesBegan(const Touches& touches, const Event* event) override {}
    void touchesMoved(const Touches& touches, const Event* event) override {}
    void touchesEnded(const Touches& touches, const Event* event) override;
    void touchesCancelled(const Touches& touches, const Event* event) override {}

private:
    std::string m_reuseIdentifier;
};

class GridViewDataSource {
public:
    virtual ~GridViewDataSource() = default;
    virtual int numberOfCells(GridView& grid) = 0;
    virtual int numberOfColumns(GridView& grid) { return 2; }
    virtual std::shared_ptr<GridViewCell> cellAt(GridView& grid, int index) = 0;
    // Points; below 0: as high as a column is wide.
    virtual double heightForCell(GridView& grid, int index) { return -1; }
};

class GridViewDelegate : public ScrollViewDelegate {
public:
    virtual void didSelectCell(GridView& grid, int index) {}
};

class GridView : public ScrollView {
public:
    static constexpr size_t kReusePoolLimit = 64;

    explicit GridView(const Rect& frame = Rect());
    const char* className() const override { return "GridView"; }

    GridViewDataSource* dataSource() const { return m_dataSource; }
    // Not owned; clear it (and the delegate) before they go.
    void setDataSource(GridViewDataSource* d);
    // The scroll delegate when it is a grid delegate.
    GridViewDelegate* gridDelegate() const { return dynamic_cast<GridViewDelegate*>(delegate()); }

    // Space between the columns, between cells in a column, and around them.
    double cellMargin() const { return m_margin; }
    void setCellMargin(double m);

    // Asks the count, columns and heights again and rebuilds the visible cells now.
    void reloadData();
    int numberOfCells();
    int numberOfColumns();
    std::shared_ptr<GridViewCell> dequeueReusableCell(const std::string& identifier);
    size_t reusableCellCount(const std::string& identifier) const { return m_pool.count(identifier); }

    // Content coordinates; empty out of range.
    Rect rectForCell(int index);
    // The column a cell went to (-1 out of range).
    int columnOfCell(int index);
    std::vector<int> indexesForVisibleCells();
    std::vector<std::shared_ptr<GridViewCell>> visibleCells();
    // The cell at an index that shows, or nullptr.
    std::shared_ptr<GridViewCell> cellAt(int index);
    std::optional<int> indexOfCell(const GridViewCell* cell);
    // As a tap on the cell: didSelectCell. False out of range.
    bool selectCell(int index);

    void layoutSubviews() override;

protected:
    void contentOffsetDidChange() override;

private:
    void ensureLoaded();
    void measure();
    void layoutCells();

    GridViewDataSource* m_dataSource = nullptr;
    double m_margin = 10;
    bool m_loaded = false;
    bool m_inLayout = false;
    double m_measuredWidth = -1;
    std::vector<Rect> m_rects;
    std::vector<int> m_columns;
    std::map<int, std::shared_ptr<GridViewCell>> m_visible;
    ReusePool<GridViewCell> m_pool{kReusePoolLimit};
};

} // namespace ui
