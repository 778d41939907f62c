/*
 * Shows rows from a data source in a scroll view, with cells only for the rows in sight. measure
 * asks for counts and heights and stores where each row begins; layoutRows compares the visible
 * rectangle with that on each scroll, pools the cells that left and asks for the missing ones.
 * Reloads and row updates both go through rebuild, which parks the showing cells so their rows can
 * take them back. Loading is lazy: a new data source or delegate clears m_loaded, and the next
 * query or layout reloads. m_inLayout keeps callbacks from starting a second pass inside the
 * first.
 */
#include "ui/TableView.h"

#include <algorithm>
#include <set>

#include "ui/Label.h"

namespace ui {

namespace {

// A plain section header or footer made from a title.
ViewPtr titleView(const std::string& title)
{
    // The 320 is just a starting width. Layout sets the real frame and the label stretches with
    // it, keeping its 15 points on both sides.
    auto v = std::make_shared<View>(Rect(0, 0, 320, TableView::kDefaultSectionHeaderHeight));
    v->setBackgroundColor(Color::white(0.93));
    auto l = std::make_shared<Label>(Rect(15, 0, 290, TableView::kDefaultSectionHeaderHeight));
    l->setText(title);
    l->setFont(Font::boldSystem(15));
    l->setAutoresizingMask(FlexibleWidth | FlexibleHeight);
    v->addSubview(l);
    return v;
}

} // namespace

TableView::TableView(const Rect& frame, TableViewStyle style) : ScrollView(frame), m_style(style)
{
    alwaysBounceVertical = true;
    setBackgroundColor(style == TableViewStyle::Grouped ? Color::white(0.94) : Color::whiteColor());
    if (style == TableViewStyle::Grouped) {
        sectionHeaderHeight = 10;
        sectionFooterHeight = 10;
    }
}

TableView::~TableView() = default;

void TableView::setDataSource(TableViewDataSource* d)
{
    m_dataSource = d;
    m_loaded = false;
    setNeedsLayout();
}

TableViewDelegate* TableView::tableDelegate() const
{
    // A delegate that handles scrolling only gives null here, and the callers then use the table's
    // own defaults.
    return dynamic_cast<TableViewDelegate*>(delegate());
}

void TableView::setDelegate(ScrollViewDelegate* d)
{
    ScrollView::setDelegate(d);
    // Heights and header views come from the delegate, so what was measured with the old one no
    // longer holds.
    m_loaded = false;
    setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewSeparatorStyle s)
{
    setNeedsDisplay();
    m_separatorStyle = s;
    for (auto& [ip, cell] : m_visible)
        cell->setSeparator(s == TableViewSeparatorStyle::SingleLine, separatorColor, separatorInset);
}

void TableView::setTableHeaderView(ViewPtr v)
{
    replaceEndView(m_tableHeader, std::move(v));
}

void TableView::setTableFooterView(ViewPtr v)
{
    replaceEndView(m_tableFooter, std::move(v));
}

void TableView::replaceEndView(ViewPtr& slot, ViewPtr v)
{
    if (slot)
        slot->removeFromSuperview();
    slot = std::move(v);
    if (slot)
        addSubview(slot);
    // Everything below a new header view moves, so a loaded table starts over, which also drops
    // the selection. Before the first load, measure will pick the view up by itself.
    if (m_loaded)
        reloadData();
}

void TableView::setBackgroundView(ViewPtr v)
{
    if (m_backgroundView)
        m_backgroundView->removeFromSuperview();
    m_backgroundView = std::move(v);
    if (m_backgroundView) {
        m_backgroundView->setFrame(bounds());
        // Goes to the very back; layoutRows counts on it there and inserts cells at index 1
        // instead of 0.
        insertSubview(m_backgroundView, 0);
    }
}

// --- measuring

double TableView::sectionEndHeight(int section, bool header)
{
    TableViewDelegate* d = tableDelegate();
    double h = TableViewDelegate::kTableDefault;
    if (d)
        h = header ? d->heightForHeader(*this, section) : d->heightForFooter(*this, section);
    // Zero is an answer too and hides the header or footer. A negative height means the default.
    if (h >= 0)
        return h;
    // Without an answer a section has the default height when it has
    // something to show.
    auto& views = header ? m_headers : m_footers;
    // The view made to find out whether there is something to show is kept, so layoutSectionViews
    // uses it instead of asking again.
    if (!views.count(section))
        if (ViewPtr v = makeHeaderFooter(section, header))
            views[section] = v;
    return views.count(section) ? (header ? sectionHeaderHeight : sectionFooterHeight) : 0;
}

ViewPtr TableView::makeHeaderFooter(int section, bool header)
{
    TableViewDelegate* d = tableDelegate();
    ViewPtr v;
    if (d)
        v = header ? d->viewForHeader(*this, section) : d->viewForFooter(*this, section);
    // The delegate's view wins over the data source's title. With neither the result is null and
    // the section end takes no default height.
    if (!v && m_dataSource) {
        std::string title = header ? m_dataSource->titleForHeader(*this, section) : m_dataSource->titleForFooter(*this, section);
        if (!title.empty())
            v = titleView(title);
    }
    return v;
}

// Stacks all parts from the top down. With a 50 point table header, a 30 point section header and
// two rows of 44, rowTops becomes 80, 124, 168 and the footer starts at 168.
void TableView::measure()
{
    m_sections.clear();
    double width = bounds().width();
    double y = 0;
    if (m_tableHeader) {
        // The table's header and footer views keep their own height and are given the table's
        // width.
        m_tableHeader->setFrame(Rect(0, 0, width, m_tableHeader->frame().height()));
        y = m_tableHeader->frame().height();
    }
    int n = m_dataSource ? std::max(0, m_dataSource->numberOfSections(*this)) : 0;
    TableViewDelegate* d = tableDelegate();
    for (int s = 0; s < n; s++) {
        Section sec;
        sec.top = y;
        sec.headerHeight = std::max(0.0, sectionEndHeight(s, true));
        y += sec.headerHeight;
        int rows = std::max(0, m_dataSource->numberOfRows(*this, s));
        sec.rowTops.reserve((size_t)rows + 1);
        for (int r = 0; r < rows; r++) {
            sec.rowTops.push_back(y);
            double h = d ? d->heightForRow(*this, IndexPath(s, r)) : TableViewDelegate::kTableDefault;
            y += h >= 0 ? h : rowHeight;
        }
        // One entry more than there are rows: it is the bottom of the last row, so a row's height
        // is the difference of two neighbours. An empty section still has this entry, which the
        // uses of back() and size() - 1 rely on.
        sec.rowTops.push_back(y);
        sec.footerHeight = std::max(0.0, sectionEndHeight(s, false));
        y += sec.footerHeight;
        m_sections.push_back(std::move(sec));
    }
    m_contentBottom = y;
    if (m_tableFooter) {
        m_tableFooter->setFrame(Rect(0, y, width, m_tableFooter->frame().height()));
        y += m_tableFooter->frame().height();
    }
    // The width stored here is what layoutSubviews compares to notice that the table was resized.
    setContentSize(Size(width, y));
}

// --- data

void TableView::ensureLoaded()
{
    if (!m_loaded && !m_inLayout)
        reloadData();
}

void TableView::reloadData()
{
    if (m_inLayout)
        return; // asked from inside a cell request: the current pass stands
    // A callback may drop the last outside reference to the table; this one holds it until the
    // method is done.
    ViewPtr keep = weak_from_this().lock();
    // Set before rebuilding, since the queries used there call ensureLoaded and would start
    // another reload, and layoutRows does nothing while it is false.
    m_loaded = true;
    m_selected.reset();
    rebuild();
}

void TableView::rebuild()
{
    TableViewDelegate* d = tableDelegate();
    // The showing cells go into the pool and are parked by row, but stay in the view tree. A row
    // that gets its own cell back then needs no removal and insertion.
    auto visible = std::move(m_visible);
    m_visible.clear();
    for (auto& [ip, cell] : visible) {
        cell->setHighlighted(false);
        m_pool.put(cell);
        m_parked[ip] = cell;
        if (d)
            d->didEndDisplayingCell(*this, *cell, ip);
    }
    // Dropped altogether, so that measuring and layout ask for headers and footers anew.
    for (auto* m : {&m_headers, &m_footers}) {
        for (auto& [s, v] : *m)
            if (v->superview() == this)
                v->removeFromSuperview();
        m->clear();
    }
    measure();
    // Fewer rows than before: the offset comes back within the content (a
    // finger's drag or slide brings it back itself).
    Point p = contentOffset();
    Point hi = maximumContentOffset();
    // If 1000 points of content in a 400 point view shrink to 500, an offset of 600 comes back to
    // 100 (without insets).
    if (!isMovedByTouch() && p.y > hi.y)
        setContentOffset(Point(p.x, hi.y));
    layoutRows();
    // The cells no row took again leave the table.
    auto parked = std::move(m_parked);
    m_parked.clear();
    // Cells taken again are in m_visible by now. The others leave the view tree but remain in the
    // pool for later rows.
    for (auto& [ip, cell] : parked)
        if (cell->superview() == this && !indexPathForCell(cell.get()))
            cell->removeFromSuperview();
}

int TableView::numberOfSections()
{
    ensureLoaded();
    return (int)m_sections.size();
}

int TableView::numberOfRows(int section)
{
    ensureLoaded();
    if (section < 0 || section >= (int)m_sections.size())
        return 0;
    return (int)m_sections[(size_t)section].rowTops.size() - 1;
}

bool TableView::hasRow(const IndexPath& ip)
{
    // A section out of range has 0 rows, so this check covers both parts of the path.
    return ip.row >= 0 && ip.row < numberOfRows(ip.section);
}

// --- cells

void TableView::enqueue(const std::shared_ptr<TableViewCell>& cell)
{
    // Unlike the parking in rebuild, a cell that scrolled away leaves the view tree at once.
    cell->removeFromSuperview();
    cell->setHighlighted(false);
    m_pool.put(cell);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCell(const std::string& identifier)
{
    std::function<int(const TableViewCell&)> rank;
    if (m_asking && !m_parked.empty()) {
        // In a rebuild a row takes back its own cell, else one no showing row had.
        auto own = m_parked.find(*m_asking);
        const TableViewCell* mine = own == m_parked.end() ? nullptr : own->second.get();
        // 2 is the cell this row had, 1 a cell that no needed row had, and 0 one that another
        // needed row had and should get back.
        rank = [this, mine](const TableViewCell& c) { return &c == mine ? 2 : m_claimed.count(&c) ? 0 : 1; };
    }
    if (auto cell = m_pool.take(identifier, rank))
        return cell;
    // With nothing to reuse, a registered factory makes the cell. Without one the result is null
    // and the data source has to create it.
    auto f = m_factories.find(identifier);
    return f != m_factories.end() && f->second ? f->second(identifier) : nullptr;
}

void TableView::registerCell(const std::string& identifier, CellFactory factory)
{
    m_factories[identifier] = std::move(factory);
}

size_t TableView::reusableCellCount(const std::string& identifier) const
{
    return m_pool.count(identifier);
}

std::vector<IndexPath> TableView::indexPathsForRows(const Rect& rect)
{
    ensureLoaded();
    std::vector<IndexPath> out;
    for (size_t s = 0; s < m_sections.size(); s++) {
        const std::vector<double>& tops = m_sections[s].rowTops;
        // Skips empty sections and those outside rect; merely touching an edge does not count as
        // showing.
        if (tops.size() < 2 || tops.back() <= rect.minY() || tops.front() >= rect.maxY())
            continue;
        // First row whose bottom is below the top of rect.
        auto it = std::upper_bound(tops.begin() + 1, tops.end(), rect.minY());
        // The tops are sorted, so the first row is found by binary search. With tops 0, 44, 88,
        // 132 and a rect from 50 to 100, the first bottom past 50 is 88, so it starts at row 1 and
        // ends with row 2. Rows of no height are left out.
        for (size_t r = (size_t)(it - tops.begin()) - 1; r + 1 < tops.size() && tops[r] < rect.maxY(); r++)
            if (tops[r + 1] > tops[r])
                out.emplace_back((int)s, (int)r);
    }
    return out;
}

Rect TableView::rectForRow(const IndexPath& ip)
{
    if (!hasRow(ip))
        return Rect();
    const Section& sec = m_sections[(size_t)ip.section];
    double top = sec.rowTops[(size_t)ip.row];
    return Rect(0, top, bounds().width(), sec.rowTops[(size_t)ip.row + 1] - top);
}

Rect TableView::rectForSection(int section)
{
    ensureLoaded();
    if (section < 0 || section >= (int)m_sections.size())
        return Rect();
    const Section& sec = m_sections[(size_t)section];
    return Rect(0, sec.top, bounds().width(), sec.bottom() - sec.top);
}

Rect TableView::rectForHeader(int section)
{
    ensureLoaded();
    if (section < 0 || section >= (int)m_sections.size())
        return Rect();
    const Section& sec = m_sections[(size_t)section];
    return Rect(0, sec.top, bounds().width(), sec.headerHeight);
}

Rect TableView::rectForFooter(int section)
{
    ensureLoaded();
    if (section < 0 || section >= (int)m_sections.size())
        return Rect();
    const Section& sec = m_sections[(size_t)section];
    return Rect(0, sec.rowTops.back(), bounds().width(), sec.footerHeight);
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p)
{
    // A sliver of a rectangle stands for the point. On the border between two rows it finds the
    // lower one, and x plays no part.
    std::vector<IndexPath> hit = indexPathsForRows(Rect(p.x, p.y, 1, 1e-6));
    if (hit.empty())
        return std::nullopt;
    return hit.front();
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells()
{
    ensureLoaded();
    std::vector<std::shared_ptr<TableViewCell>> out;
    for (auto& [ip, cell] : m_visible)
        out.push_back(cell);
    return out;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows()
{
    ensureLoaded();
    std::vector<IndexPath> out;
    for (auto& [ip, cell] : m_visible)
        out.push_back(ip);
    return out;
}

std::shared_ptr<TableViewCell> TableView::cellForRow(const IndexPath& ip)
{
    ensureLoaded();
    auto it = m_visible.find(ip);
    // Null for a row that exists but is out of sight, as cells are held for showing rows only.
    return it == m_visible.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const TableViewCell* cell)
{
    // Looks through the cells held now and loads nothing, so rebuild can use it while it sorts out
    // the parked ones.
    for (auto& [ip, c] : m_visible)
        if (c.get() == cell)
            return ip;
    return std::nullopt;
}

ViewPtr TableView::headerView(int section)
{
    ensureLoaded();
    auto it = m_headers.find(section);
    // A header that scrolled away stays in the map, so being a subview is what tells that it
    // shows.
    return it != m_headers.end() && it->second->superview() == this ? it->second : nullptr;
}

ViewPtr TableView::footerView(int section)
{
    ensureLoaded();
    auto it = m_footers.find(section);
    return it != m_footers.end() && it->second->superview() == this ? it->second : nullptr;
}

// --- layout

void TableView::configureCell(TableViewCell& cell, const IndexPath& ip)
{
    // A reused cell still carries the state of its last row, so frame, selection and separator are
    // set each time, also when they are off.
    cell.setFrame(rectForRow(ip));
    cell.setSelected(m_selected && *m_selected == ip);
    cell.setSeparator(m_separatorStyle == TableViewSeparatorStyle::SingleLine, separatorColor, separatorInset);
    TableViewCellEditingStyle style = TableViewCellEditingStyle::None;
    // A row the data source will not let be edited gets None. Otherwise the delegate chooses, and
    // without a delegate the style is Delete.
    if (!m_dataSource || m_dataSource->canEditRow(*this, ip)) {
        TableViewDelegate* d = tableDelegate();
        style = d ? d->editingStyleForRow(*this, ip) : TableViewCellEditingStyle::Delete;
    }
    // Touches the edit state only on a difference, so an unchanged cell is not put through it
    // again.
    if (cell.editingStyle() != style || cell.isEditing() != m_editing) {
        cell.setEditingStyleFromTable(style);
        cell.setEditing(m_editing);
    }
}

void TableView::layoutRows()
{
    // Callbacks below can scroll the table or ask it for layout. That would change m_visible under
    // the loops here, so a nested call returns at once.
    if (m_inLayout || !m_loaded)
        return;
    ViewPtr keep = weak_from_this().lock();
    m_inLayout = true;
    Rect visible(contentOffset(), bounds().size);
    std::vector<IndexPath> need = indexPathsForRows(visible);
    std::set<IndexPath> wanted(need.begin(), need.end());
    TableViewDelegate* d = tableDelegate();
    // Notes the parked cells whose own rows are about to be asked for, so dequeueReusableCell can
    // keep them from other rows.
    m_claimed.clear();
    for (const IndexPath& ip : need)
        if (auto it = m_parked.find(ip); it != m_parked.end())
            m_claimed.insert(it->second.get());
    // Rows that left go first, so their cells are in the pool when new rows ask: scrolling down by
    // one row lets the top cell serve the bottom one.
    for (auto it = m_visible.begin(); it != m_visible.end();) {
        if (wanted.count(it->first)) {
            ++it;
            continue;
        }
        // Cell and path are copied because erasing destroys the entry, and the delegate still
        // needs both.
        auto cell = it->second;
        IndexPath ip = it->first;
        it = m_visible.erase(it);
        enqueue(cell);
        if (d)
            d->didEndDisplayingCell(*this, *cell, ip);
    }
    for (const IndexPath& ip : need) {
        auto it = m_visible.find(ip);
        if (it != m_visible.end()) {
            // A row that stays may have moved if the table was measured again.
            it->second->setFrame(rectForRow(ip));
            continue;
        }
        // Tells dequeueReusableCell which row is being filled. It is set just for the data
        // source's call, so a dequeue at another time has no row to prefer.
        m_asking = ip;
        std::shared_ptr<TableViewCell> cell = m_dataSource ? m_dataSource->cellForRow(*this, ip) : nullptr;
        m_asking.reset();
        if (!cell)
            cell = std::make_shared<TableViewCell>(); // the data source owed one
        configureCell(*cell, ip);
        if (d)
            d->willDisplayCell(*this, *cell, ip);
        // A cell the table shows already stays where it is: rows do not
        // overlap, and moving it would report it changed.
        if (cell->superview() != this)
            insertSubview(cell, m_backgroundView ? 1 : 0);
        // Until here cellForRow and indexPathForCell do not know this row, so the delegate's
        // willDisplayCell has to use the cell it is handed.
        m_visible[ip] = cell;
    }
    m_claimed.clear();
    // Comes after the rows, so that headers and footers end up in front of cells inserted in this
    // pass.
    layoutSectionViews(visible);
    if (m_backgroundView)
        m_backgroundView->setFrame(bounds());
    m_inLayout = false;
}

void TableView::layoutSectionViews(const Rect& visible)
{
    double width = bounds().width();
    // Pinned headers stop below the top inset, not at the edge of the bounds.
    double visibleTop = contentOffset().y + contentInset().top;
    for (size_t s = 0; s < m_sections.size(); s++) {
        const Section& sec = m_sections[s];
        for (bool header : {true, false}) {
            double h = header ? sec.headerHeight : sec.footerHeight;
            auto& views = header ? m_headers : m_footers;
            Rect r(0, header ? sec.top : sec.rowTops.back(), width, h);
            // For a section from 100 to 400 with a 30 point header, a visible top of 200 puts the
            // header at 200, and one of 390 puts it at 370, so the section's end pushes it out.
            if (header && m_style == TableViewStyle::Plain && visibleTop > sec.top)
                // A plain table's header stays at the top while its section shows.
                r.origin.y = std::max(sec.top, std::min(visibleTop, sec.bottom() - h));
            auto it = views.find((int)s);
            bool shows = h > 0 && r.intersects(visible);
            // Taken out of the view tree but kept in the map, so it comes back without being made
            // again.
            if (!shows) {
                if (it != views.end() && it->second->superview() == this)
                    it->second->removeFromSuperview();
                continue;
            }
            if (it == views.end()) {
                // Where the delegate gave the height, no view was made while measuring, so it is
                // made on first sight. If there is none, the space stays blank.
                ViewPtr v = makeHeaderFooter((int)s, header);
                if (!v)
                    continue;
                it = views.emplace((int)s, v).first;
            }
            it->second->setFrame(r);
            if (it->second->superview() != this)
                addSubview(it->second);
            else
                bringSubviewToFront(it->second.get());
        }
    }
}

void TableView::layoutSubviews()
{
    ensureLoaded();
    // A resize measures again but keeps cells and selection, unlike a reload. measure stores the
    // new width, so this happens once per change.
    if (!m_sections.empty() || m_tableHeader || m_tableFooter) {
        // A new width re-measures (header and footer views take it).
        if (contentSize().width != bounds().width())
            measure();
    }
    layoutRows();
}

void TableView::contentOffsetDidChange()
{
    // Runs as the table scrolls, which is what brings in new rows and moves pinned headers. It
    // must stay cheap while no row enters or leaves.
    layoutRows();
}

// --- scrolling and selection

bool TableView::scrollToRow(const IndexPath& ip, TableViewScrollPosition position, bool animated)
{
    if (!hasRow(ip))
        return false;
    Rect r = rectForRow(ip);
    EdgeInsets in = contentInset();
    double h = bounds().height();
    double visible = h - in.top - in.bottom;
    double y = contentOffset().y;
    // None means the shortest scroll: a row cut off above goes to the top, one cut off below to
    // the bottom, and one in full view stays put with true as the answer.
    if (position == TableViewScrollPosition::None) {
        if (r.minY() < y + in.top)
            position = TableViewScrollPosition::Top;
        else if (r.maxY() > y + h - in.bottom)
            position = TableViewScrollPosition::Bottom;
        else
            return true;
    }
    switch (position) {
    case TableViewScrollPosition::Top: y = r.minY() - in.top; break;
    // For a 44 point row at 1000 in a 400 point view without insets, Top gives 1000, Middle 1000 -
    // 178 = 822 and Bottom 1044 - 400 = 644.
    case TableViewScrollPosition::Middle: y = r.minY() - in.top - (visible - r.height()) / 2; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - h + in.bottom; break;
    default: break;
    }
    // Rows near either end may miss the place asked for, because the offset stays within the
    // content.
    y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
    setContentOffset(Point(contentOffset().x, y), animated);
    return true;
}

bool TableView::selectRow(std::optional<IndexPath> ip, bool animated, TableViewScrollPosition position)
{
    // A row that does not exist leaves the current selection as it is. The delegate hears nothing
    // of a selection made here; tapRow is the path that tells it.
    if (ip && !hasRow(*ip))
        return false;
    if (m_selected && (!ip || *m_selected != *ip))
        deselectRow(*m_selected, animated);
    if (!ip)
        return true;
    m_selected = *ip;
    // A row out of sight has no cell to mark; configureCell does that from m_selected when it
    // comes into view.
    if (auto cell = cellForRow(*ip))
        cell->setSelected(true, animated);
    if (position != TableViewScrollPosition::None)
        scrollToRow(*ip, position, animated);
    return true;
}

void TableView::deselectRow(const IndexPath& ip, bool animated)
{
    if (!m_selected || *m_selected != ip)
        return;
    m_selected.reset();
    if (auto cell = cellForRow(ip))
        cell->setSelected(false, animated);
}

bool TableView::tapRow(const IndexPath& ip)
{
    if (!allowsSelection || (m_editing && !allowsSelectionDuringEditing) || !hasRow(ip))
        return false;
    ViewPtr keep = weak_from_this().lock();
    TableViewDelegate* d = tableDelegate();
    // The delegate can refuse with no path or send the selection to another row.
    std::optional<IndexPath> target = d ? d->willSelectRow(*this, ip) : std::optional<IndexPath>(ip);
    // Checked again, as the answer may name a row that does not exist or the delegate may have
    // changed the data.
    if (!target || !hasRow(*target))
        return false;
    // The old row is cleared and reported before the new one is selected. Tapping the selected row
    // again skips this, yet still ends in didSelectRow.
    if (m_selected && *m_selected != *target) {
        IndexPath old = *m_selected;
        deselectRow(old, false);
        if (d)
            d->didDeselectRow(*this, old);
    }
    m_selected = *target;
    if (auto cell = cellForRow(*target))
        cell->setSelected(true);
    if (d)
        d->didSelectRow(*this, *target);
    return true;
}

void TableView::cellTapped(TableViewCell& cell)
{
    if (auto ip = indexPathForCell(&cell))
        tapRow(*ip);
}

// --- edit mode

void TableView::setEditing(bool editing, bool animated)
{
    // Set before the loop because configureCell reads it. Rows that come into view later get the
    // mode the same way.
    m_editing = editing;
    for (auto& [ip, cell] : m_visible)
        configureCell(*cell, ip);
}

void TableView::editControlTapped(TableViewCell& cell)
{
    auto ip = indexPathForCell(&cell);
    if (!ip || !m_dataSource)
        return;
    ViewPtr keep = weak_from_this().lock();
    // Inserting takes effect on the first tap, while deleting waits for the confirmation button
    // and goes on in deleteConfirmed.
    if (cell.editingStyle() == TableViewCellEditingStyle::Insert) {
        m_dataSource->commitEditingStyle(*this, TableViewCellEditingStyle::Insert, *ip);
        return;
    }
    // A second tap on the edit control takes the button away again and deletes nothing.
    if (cell.showingDeleteConfirmation()) {
        cell.hideDeleteConfirmation();
        return;
    }
    TableViewDelegate* d = tableDelegate();
    cell.showDeleteConfirmation(d ? d->titleForDeleteConfirmation(*this, *ip) : "删除");
}

void TableView::deleteConfirmed(TableViewCell& cell)
{
    auto ip = indexPathForCell(&cell);
    if (!ip || !m_dataSource)
        return;
    ViewPtr keep = weak_from_this().lock();
    // The data source will usually delete the row, which can release the cell while its own tap is
    // still being handled.
    auto hold = std::static_pointer_cast<TableViewCell>(cell.pointer());
    // Hidden before the commit, since the cell may go to another row afterwards and would take the
    // button along.
    cell.hideDeleteConfirmation();
    m_dataSource->commitEditingStyle(*this, TableViewCellEditingStyle::Delete, *ip);
}

// --- updates

void TableView::beginUpdates()
{
    m_updateDepth++;
}

bool TableView::endUpdates()
{
    // An end without a begin does nothing, so the depth cannot fall below zero.
    if (m_updateDepth == 0)
        return true;
    // In nested batches only the outermost end commits; the inner ones answer true before anything
    // has been checked.
    if (--m_updateDepth > 0)
        return true;
    return commitUpdates();
}

bool TableView::update(TableViewRowAnimation animation, const std::function<void()>& record)
{
    m_lastAnimation = animation;
    record();
    // Outside a batch a single call commits at once, so the data source must have changed already.
    // Inside one the answer is true, and a mismatch shows up at endUpdates.
    return m_updateDepth > 0 ? true : commitUpdates();
}

bool TableView::insertRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation)
{
    return update(animation, [&] { m_pending.insertedRows.insert(m_pending.insertedRows.end(), ips.begin(), ips.end()); });
}

bool TableView::deleteRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation)
{
    return update(animation, [&] { m_pending.deletedRows.insert(m_pending.deletedRows.end(), ips.begin(), ips.end()); });
}

bool TableView::reloadRows(const std::vector<IndexPath>& ips, TableViewRowAnimation animation)
{
    return update(animation, [&] { m_pending.reloadedRows.insert(m_pending.reloadedRows.end(), ips.begin(), ips.end()); });
}

bool TableView::insertSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    return update(animation, [&] {
        m_pending.insertedSections.insert(m_pending.insertedSections.end(), sections.begin(), sections.end());
    });
}

bool TableView::deleteSections(const std::vector<int>& sections, TableViewRowAnimation animation)
{
    return update(animation, [&] {
        m_pending.deletedSections.insert(m_pending.deletedSections.end(), sections.begin(), sections.end());
    });
}

// Works out from the recorded changes how many sections and rows there should be and compares that
// with the data source before anything moves. On a mismatch the table reloads, m_updateError holds
// the reason and the result is false.
bool TableView::commitUpdates()
{
    // Emptied before any callback runs, so a failed batch leaves nothing behind for the next.
    Pending p = std::move(m_pending);
    m_pending = Pending();
    m_updateError.clear();
    // With nothing measured there are no old counts to check against, so a plain reload takes the
    // data as it is now.
    if (!m_loaded || !m_dataSource) {
        reloadData();
        return true;
    }
    auto fail = [&](const std::string& why) {
        // The reload brings the table in line with the data source in spite of the mismatch, at
        // the price of the selection.
        m_updateError = why;
        reloadData();
        return false;
    };
    // The old counts come from the last measuring, since the data source has the new ones by now.
    std::vector<int> old;
    for (const Section& s : m_sections)
        old.push_back((int)s.rowTops.size() - 1);
    int oldCount = (int)old.size();

    // Deletions count by the old indexes.
    std::set<int> deletedSections(p.deletedSections.begin(), p.deletedSections.end());
    for (int s : deletedSections)
        if (s < 0 || s >= oldCount)
            return fail("deleted section " + std::to_string(s) + " does not exist");
    // Sets, so a row named twice is subtracted once.
    std::vector<std::set<int>> deletedRows((size_t)oldCount);
    for (const IndexPath& ip : p.deletedRows) {
        if (ip.section < 0 || ip.section >= oldCount || ip.row < 0 || ip.row >= old[(size_t)ip.section])
            return fail("deleted row " + std::to_string(ip.row) + " in section " + std::to_string(ip.section) +
                        " does not exist");
        deletedRows[(size_t)ip.section].insert(ip.row);
    }
    // Reloaded rows are checked and then need nothing more: rebuild asks for each showing row
    // again.
    for (const IndexPath& ip : p.reloadedRows)
        if (ip.section < 0 || ip.section >= oldCount || ip.row < 0 || ip.row >= old[(size_t)ip.section])
            return fail("reloaded row " + std::to_string(ip.row) + " in section " + std::to_string(ip.section) +
                        " does not exist");
    // Two lists in step, one entry per new section: its expected row count and its old index. From
    // rows 3, 2, 4, deleting section 1 and one row of section 2 gives counts 3, 3 and origin 0, 2;
    // inserting section 1 then makes them 3, -1, 3 and 0, -1, 2.
    std::vector<int> counts, origin;
    for (int s = 0; s < oldCount; s++) {
        if (deletedSections.count(s))
            continue;
        counts.push_back(old[(size_t)s] - (int)deletedRows[(size_t)s].size());
        origin.push_back(s);
    }
    // Insertions count by the new indexes, lowest first.
    std::set<int> insertedSections(p.insertedSections.begin(), p.insertedSections.end());
    // The set runs in ascending order, so later insertions do not move a section already placed.
    for (int s : insertedSections) {
        if (s < 0 || s > (int)counts.size())
            return fail("inserted section " + std::to_string(s) + " is out of range");
        counts.insert(counts.begin() + s, -1); // as many rows as the data source says
        origin.insert(origin.begin() + s, -1);
    }
    std::vector<IndexPath> inserted = p.insertedRows;
    // Sorted so that each row is checked against the count so far: with 3 rows, inserting 3 and 4
    // passes, while 4 alone is out of range.
    std::sort(inserted.begin(), inserted.end());
    inserted.erase(std::unique(inserted.begin(), inserted.end()), inserted.end());
    for (const IndexPath& ip : inserted) {
        if (ip.section < 0 || ip.section >= (int)counts.size())
            return fail("inserted row in section " + std::to_string(ip.section) + " which does not exist");
        int& c = counts[(size_t)ip.section];
        // A new section takes its whole count from the data source, so rows inserted into it are
        // not counted again.
        if (c < 0)
            continue;
        if (ip.row < 0 || ip.row > c)
            return fail("inserted row " + std::to_string(ip.row) + " is out of range");
        c++;
    }
    int now = std::max(0, m_dataSource->numberOfSections(*this));
    if (now != (int)counts.size())
        return fail("the data source has " + std::to_string(now) + " sections where the changes leave " +
                    std::to_string(counts.size()));
    for (size_t s = 0; s < counts.size(); s++) {
        int rows = std::max(0, m_dataSource->numberOfRows(*this, (int)s));
        // A count of -1 marks an inserted section, where any number of rows is right.
        if (counts[s] >= 0 && rows != counts[s])
            return fail("section " + std::to_string(s) + " has " + std::to_string(rows) +
                        " rows where the changes leave " + std::to_string(counts[s]));
    }

    // The selected row follows its row.
    std::optional<IndexPath> selected;
    // If its row or section was deleted, the selection ends without a word to the delegate.
    if (m_selected && !deletedSections.count(m_selected->section) &&
        !deletedRows[(size_t)m_selected->section].count(m_selected->row)) {
        auto at = std::find(origin.begin(), origin.end(), m_selected->section);
        if (at != origin.end()) {
            const auto& gone = deletedRows[(size_t)m_selected->section];
            // Selected row 5 with rows 1 and 3 deleted becomes 3. Inserting rows 0 and 3 then
            // moves it to 4 and to 5; this needs the insertions in ascending order, as each is
            // compared with the row moved so far.
            IndexPath ip((int)(at - origin.begin()),
                         m_selected->row - (int)std::distance(gone.begin(), gone.lower_bound(m_selected->row)));
            for (const IndexPath& ins : inserted)
                if (ins.section == ip.section && ins.row <= ip.row)
                    ip.row++;
            selected = ip;
        }
    }

    // Set before rebuilding, because configureCell marks the selected cell from it. reloadData
    // would clear it, so rebuild is called directly.
    m_selected = selected;
    rebuild();
    return true;
}

} // namespace ui
