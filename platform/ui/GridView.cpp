/*
 * Lays cells out in columns of equal width, each cell going to the column that is shortest so far,
 * and keeps views only for cells in sight. measure asks the data source for counts and heights and
 * stores one rectangle per cell; layoutCells compares those with the scrolled area, returning
 * departed cells to the pool and requesting new ones. Loading is lazy: the first layout or query
 * that needs data triggers reloadData. While layoutCells runs, m_inLayout blocks nested layouts
 * and reloads.
 */
#include "ui/GridView.h"

#include <algorithm>

namespace ui {

GridViewCell::GridViewCell(const std::string& reuseIdentifier) : m_reuseIdentifier(reuseIdentifier) {}

GridView* GridViewCell::gridView() const
{
    for (View* v = superview(); v; v = v->superview())
        if (auto* g = dynamic_cast<GridView*>(v))
            return g;
    return nullptr;
}

void GridViewCell::touchesEnded(const Touches& touches, const Event*)
{
    // A finger that slid off the cell before lifting does not select it.
    if (touches.empty() || !bounds().contains(touches[0]->locationInView(this)))
        return;
    // A cell outside a grid, or one not currently visible in it, has no index and selects nothing.
    if (GridView* g = gridView())
        if (auto i = g->indexOfCell(this))
            g->selectCell(*i);
}

GridView::GridView(const Rect& frame) : ScrollView(frame)
{
    alwaysBounceVertical = true;
}

void GridView::setDataSource(GridViewDataSource* d)
{
    m_dataSource = d;
    // Only marks the data stale, so the new source is not queried until layout or a query needs
    // it.
    m_loaded = false;
    setNeedsLayout();
}

void GridView::setCellMargin(double m)
{
    m_margin = std::max(0.0, m);
    // Before the first load there is nothing to redo; loading will pick up the new margin.
    if (m_loaded)
        reloadData();
}

void GridView::ensureLoaded()
{
    if (!m_loaded && !m_inLayout)
        reloadData();
}

void GridView::measure()
{
    m_rects.clear();
    m_columns.clear();
    m_measuredWidth = bounds().width();
    int n = m_dataSource ? std::max(0, m_dataSource->numberOfCells(*this)) : 0;
    int cols = m_dataSource ? std::max(1, m_dataSource->numberOfColumns(*this)) : 1;
    // Margins go between columns and at both sides: width 320, margin 10 and 2 columns give (320 -
    // 30) / 2 = 145, with the columns at x 10 and 165.
    double width = std::max(0.0, (m_measuredWidth - m_margin * (cols + 1)) / cols);
    std::vector<double> bottoms((size_t)cols, m_margin);
    for (int i = 0; i < n; i++) {
        // On a tie min_element picks the leftmost column. With two columns, margin 10 and heights
        // 100 and 50, the bottoms are 120 and 70, so the third cell goes to column 1.
        int col = (int)(std::min_element(bottoms.begin(), bottoms.end()) - bottoms.begin());
        double h = m_dataSource->heightForCell(*this, i);
        // A negative height asks for a square cell.
        if (h < 0)
            h = width;
        double& y = bottoms[(size_t)col];
        m_rects.emplace_back(m_margin + col * (width + m_margin), y, width, h);
        m_columns.push_back(col);
        y += h + m_margin;
    }
    // Each bottom already includes the margin below its last cell, so none is added here.
    double height = n > 0 ? *std::max_element(bottoms.begin(), bottoms.end()) : 0;
    setContentSize(Size(m_measuredWidth, height));
}

void GridView::reloadData()
{
    if (m_inLayout)
        return;
    // Holds a shared reference for the whole reload, as callbacks made on the way could release
    // the grid.
    ViewPtr keep = weak_from_this().lock();
    m_loaded = true;
    // Cells return to the pool before measuring and layout, so the data source can reuse them in
    // this same pass.
    auto visible = std::move(m_visible);
    m_visible.clear();
    for (auto& [i, cell] : visible) {
        cell->removeFromSuperview();
        m_pool.put(cell);
    }
    measure();
    Point p = contentOffset();
    Point hi = maximumContentOffset();
    // After the content shrinks, the offset is pulled back to the new end, but not while a drag or
    // deceleration is moving it.
    if (!isDragging() && !isDecelerating() && p.y > hi.y)
        setContentOffset(Point(p.x, hi.y));
    layoutCells();
}

int GridView::numberOfCells()
{
    ensureLoaded();
    return (int)m_rects.size();
}

int GridView::numberOfColumns()
{
    return m_dataSource ? std::max(1, m_dataSource->numberOfColumns(*this)) : 1;
}

std::shared_ptr<GridViewCell> GridView::dequeueReusableCell(const std::string& identifier)
{
    return m_pool.take(identifier);
}

Rect GridView::rectForCell(int index)
{
    ensureLoaded();
    return index >= 0 && index < (int)m_rects.size() ? m_rects[(size_t)index] : Rect();
}

int GridView::columnOfCell(int index)
{
    ensureLoaded();
    return index >= 0 && index < (int)m_columns.size() ? m_columns[(size_t)index] : -1;
}

std::vector<int> GridView::indexesForVisibleCells()
{
    ensureLoaded();
    std::vector<int> out;
    for (auto& [i, cell] : m_visible)
        out.push_back(i);
    return out;
}

std::vector<std::shared_ptr<GridViewCell>> GridView::visibleCells()
{
    ensureLoaded();
    std::vector<std::shared_ptr<GridViewCell>> out;
    for (auto& [i, cell] : m_visible)
        out.push_back(cell);
    return out;
}

std::shared_ptr<GridViewCell> GridView::cellAt(int index)
{
    ensureLoaded();
    auto it = m_visible.find(index);
    return it == m_visible.end() ? nullptr : it->second;
}

std::optional<int> GridView::indexOfCell(const GridViewCell* cell)
{
    // Searches the visible cells only; a pooled cell has no index.
    for (auto& [i, c] : m_visible)
        if (c.get() == cell)
            return i;
    return std::nullopt;
}

bool GridView::selectCell(int index)
{
    if (index < 0 || index >= numberOfCells())
        return false;
    // The delegate may drop the grid while handling the selection.
    ViewPtr keep = weak_from_this().lock();
    if (GridViewDelegate* d = gridDelegate())
        d->didSelectCell(*this, index);
    return true;
}

void GridView::layoutCells()
{
    if (m_inLayout || !m_loaded)
        return;
    ViewPtr keep = weak_from_this().lock();
    // Set while m_rects and m_visible are being walked: a reload started from the data source's
    // cellAt would change both, so it is ignored.
    m_inLayout = true;
    Rect visible(contentOffset(), bounds().size);
    // Departed cells are pooled first, ready for the requests below; erase supplies the next
    // iterator.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (m_rects[(size_t)it->first].intersects(visible)) {
            ++it;
            continue;
        }
        it->second->removeFromSuperview();
        m_pool.put(it->second);
        it = m_visible.erase(it);
    }
    for (size_t i = 0; i < m_rects.size(); i++) {
        // A cell of zero height or width never intersects, so no view is requested for it.
        if (!m_rects[i].intersects(visible))
            continue;
        auto it = m_visible.find((int)i);
        if (it != m_visible.end()) {
            // A cell already shown keeps its view but takes the new rectangle, which may have
            // changed after a width change.
            it->second->setFrame(m_rects[i]);
            continue;
        }
        std::shared_ptr<GridViewCell> cell = m_dataSource ? m_dataSource->cellAt(*this, (int)i) : nullptr;
        if (!cell)
            cell = std::make_shared<GridViewCell>(); // the data source owed one
        cell->setFrame(m_rects[i]);
        insertSubview(cell, 0);
        m_visible[(int)i] = cell;
    }
    m_inLayout = false;
}

void GridView::layoutSubviews()
{
    ensureLoaded();
    // Cell widths depend on the grid's width, so a resize needs new rectangles before cells are
    // placed.
    if (bounds().width() != m_measuredWidth)
        measure();
    layoutCells();
}

void GridView::contentOffsetDidChange()
{
    // Scrolling reuses the stored rectangles and does not measure again.
    layoutCells();
}

} // namespace ui
