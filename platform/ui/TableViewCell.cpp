/*
 * Builds one row of a table: a content view with lazily made labels and image, optional
 * backgrounds, an accessory, an edit control and a delete button. Setters only store state and ask
 * for layout or redraw; layoutSubviews then divides the width, and draw paints the accessory mark
 * and the separator. Selection and highlight are two flags that meet in updateSelectionLook.
 * Touches and button taps are not acted on here: the cell looks up its table through its
 * superviews and hands itself over.
 */
#include "ui/TableViewCell.h"

#include <algorithm>

#include "ui/Button.h"
#include "ui/DrawContext.h"
#include "ui/ImageView.h"
#include "ui/Label.h"
#include "ui/TableView.h"

namespace ui {

namespace {

// Width taken from the content for a drawn mark. draw() centres the mark 20 from the right edge
// and the checkmark reaches 26 from it, so change both together.
constexpr double kAccessoryWidth = 33;
constexpr double kTextMargin = 15;

Color selectionColor(TableViewCellSelectionStyle s)
{
    return s == TableViewCellSelectionStyle::Gray ? Color::white(0.85) : Color::rgb255(217, 217, 217);
}

} // namespace

// The content view exists from the start, because the label and image getters add their views to
// it without a check.
TableViewCell::TableViewCell(TableViewCellStyle style, const std::string& reuseIdentifier)
    : View(Rect(0, 0, 320, kDefaultHeight)), m_style(style), m_reuseIdentifier(reuseIdentifier)
{
    setBackgroundColor(Color::whiteColor());
    m_content = std::make_shared<TableViewCellContentView>(bounds());
    addSubview(m_content);
}

TableViewCell::~TableViewCell() = default;

// Made on first use, so merely asking adds a label. The cell keeps ownership, and the label has no
// useful frame until the layout requested here has run.
Label* TableViewCell::textLabel()
{
    if (!m_textLabel) {
        m_textLabel = std::make_shared<Label>();
        m_textLabel->setFont(Font::system(18));
        m_content->addSubview(m_textLabel);
        setNeedsLayout();
    }
    return m_textLabel.get();
}

// Callers must expect nullptr: the Default style has no detail label.
Label* TableViewCell::detailTextLabel()
{
    if (m_style == TableViewCellStyle::Default)
        return nullptr;
    if (!m_detailLabel) {
        m_detailLabel = std::make_shared<Label>();
        m_detailLabel->setFont(Font::system(m_style == TableViewCellStyle::Subtitle ? 12 : 17));
        m_detailLabel->setTextColor(m_style == TableViewCellStyle::Value1 ? Color::rgb255(56, 84, 135) : Color::gray());
        m_content->addSubview(m_detailLabel);
        setNeedsLayout();
    }
    return m_detailLabel.get();
}

ImageView* TableViewCell::imageView()
{
    if (!m_imageView) {
        m_imageView = std::make_shared<ImageView>();
        m_content->addSubview(m_imageView);
        setNeedsLayout();
    }
    return m_imageView.get();
}

void TableViewCell::setBackgroundView(ViewPtr v)
{
    if (m_background)
        m_background->removeFromSuperview();
    m_background = std::move(v);
    // Index 0 keeps it behind the content and also behind a selection background, which goes
    // directly below the content view.
    if (m_background)
        insertSubview(m_background, 0);
    setNeedsLayout();
}

void TableViewCell::setSelectedBackgroundView(ViewPtr v)
{
    if (m_selectedBackground)
        m_selectedBackground->removeFromSuperview();
    m_selectedBackground = std::move(v);
    updateSelectionLook();
}

void TableViewCell::setSelectionStyle(TableViewCellSelectionStyle s)
{
    setNeedsDisplay();
    m_selectionStyle = s;
    m_defaultSelectedBackground.reset();
    updateSelectionLook();
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType t)
{
    // The mark is painted by draw(), hence the redraw; the layout is needed as well because a mark
    // narrows the content.
    setNeedsDisplay();
    m_accessory = t;
    setNeedsLayout();
}

void TableViewCell::setAccessoryView(ViewPtr v)
{
    if (m_accessoryView)
        m_accessoryView->removeFromSuperview();
    m_accessoryView = std::move(v);
    if (m_accessoryView)
        addSubview(m_accessoryView);
    setNeedsLayout();
}

// The second argument is ignored: the look changes at once.
void TableViewCell::setSelected(bool selected, bool)
{
    if (m_selected == selected)
        return;
    setNeedsDisplay();
    m_selected = selected;
    updateSelectionLook();
}

void TableViewCell::setHighlighted(bool highlighted, bool)
{
    if (m_highlighted == highlighted)
        return;
    setNeedsDisplay();
    m_highlighted = highlighted;
    updateSelectionLook();
}

// Goes through the whole subtree, so labels and images nested in other views change too. It starts
// from the content view, which leaves an accessory view's labels alone.
void TableViewCell::highlightContent(View& v, bool on)
{
    for (const ViewPtr& s : v.subviews()) {
        if (auto* l = dynamic_cast<Label*>(s.get()))
            l->setHighlighted(on);
        else if (auto* iv = dynamic_cast<ImageView*>(s.get()))
            iv->setHighlighted(on);
        highlightContent(*s, on);
    }
}

// Brings backgrounds and label colours in line with the current flags; safe to repeat, since a
// background already in place is not inserted again. Either flag is enough, so ending a touch on a
// selected cell keeps its background. Style None shows neither background nor highlighted labels.
void TableViewCell::updateSelectionLook()
{
    bool shown = (m_selected || m_highlighted) && m_selectionStyle != TableViewCellSelectionStyle::None;
    ViewPtr bg = m_selectedBackground;
    // A custom background wins; the default one is made only when first needed.
    if (!bg && shown) {
        if (!m_defaultSelectedBackground) {
            m_defaultSelectedBackground = std::make_shared<View>();
            m_defaultSelectedBackground->setBackgroundColor(selectionColor(m_selectionStyle));
        }
        bg = m_defaultSelectedBackground;
    }
    // At most one of the two may stay: a custom view set while the cell is selected pushes out the
    // default one.
    for (const ViewPtr& v : {m_selectedBackground, m_defaultSelectedBackground})
        if (v && (v != bg || !shown))
            v->removeFromSuperview();
    if (shown && bg && bg->superview() != this) {
        bg->setFrame(bounds());
        insertSubviewBelow(bg, m_content.get());
    }
    highlightContent(*m_content, shown);
}

void TableViewCell::setEditing(bool editing, bool)
{
    setNeedsDisplay();
    m_editing = editing;
    // A delete button must not outlive edit mode.
    if (!editing)
        hideDeleteConfirmation();
    bool control = editing && m_editingStyle != TableViewCellEditingStyle::None;
    if (control && !m_editControl) {
        m_editControl = std::make_shared<Button>(Rect(0, 0, kEditingIndent, bounds().height()));
        m_editControl->setTitle(m_editingStyle == TableViewCellEditingStyle::Insert ? "+" : "−");
        m_editControl->titleLabel()->setFont(Font::boldSystem(18));
        // The table is looked up at the tap, not stored, so a cell outside any table does nothing.
        m_editControl->addTarget(
            this,
            [this](Control&) {
                if (TableView* t = tableView())
                    t->editControlTapped(*this);
            },
            TouchUpInside);
        addSubview(m_editControl);
    } else if (!control && m_editControl) {
        m_editControl->removeFromSuperview();
        m_editControl.reset();
    }
    setNeedsLayout();
}

// A button already showing is kept and only gets the new title. Its width depends on that title,
// so layout runs at once.
void TableViewCell::showDeleteConfirmation(const std::string& title)
{
    if (!m_deleteButton) {
        m_deleteButton = std::make_shared<Button>();
        m_deleteButton->setBackgroundColor(Color::rgb255(255, 59, 48));
        m_deleteButton->addTarget(
            this,
            [this](Control&) {
                if (TableView* t = tableView())
                    t->deleteConfirmed(*this);
            },
            TouchUpInside);
        addSubview(m_deleteButton);
    }
    m_deleteButton->setTitle(title);
    setNeedsLayout();
    layoutIfNeeded();
}

void TableViewCell::hideDeleteConfirmation()
{
    if (!m_deleteButton)
        return;
    m_deleteButton->removeFromSuperview();
    m_deleteButton.reset();
    setNeedsLayout();
}

void TableViewCell::setSeparator(bool shown, const Color& color, double leftInset)
{
    // Equal values return early and cost no redraw.
    if (shown == m_separator && color == m_separatorColor && leftInset == m_separatorInset)
        return;
    setNeedsDisplay();
    m_separator = shown;
    m_separatorColor = color;
    m_separatorInset = leftInset;
}

// Climbs the superviews, since the table need not be the direct parent. Gives nullptr for a cell
// in no table, which callers check.
TableView* TableViewCell::tableView() const
{
    for (View* v = superview(); v; v = v->superview())
        if (auto* t = dynamic_cast<TableView*>(v))
            return t;
    return nullptr;
}

void TableViewCell::layoutSubviews()
{
    Rect b = bounds();
    // The right edge has one occupant: delete button first, then accessory view, then drawn mark.
    double left = m_editControl ? kEditingIndent : 0;
    double right = 0;
    if (m_deleteButton) {
        // A title 40 wide gives 70, raised to 82; one 60 wide gives 90.
        double w = std::max(82.0, TextMetrics::width(m_deleteButton->title(), Font::buttonDefault()) + 30);
        m_deleteButton->setFrame(Rect(b.width() - w, 0, w, b.height()));
        right = w;
    } else if (m_accessoryView) {
        Size s = m_accessoryView->bounds().size;
        m_accessoryView->setFrame(Rect(b.width() - s.width - 10, (b.height() - s.height) / 2, s.width, s.height));
        right = s.width + 20;
    } else if (m_accessory != TableViewCellAccessoryType::None) {
        right = kAccessoryWidth;
    }
    if (m_editControl)
        m_editControl->setFrame(Rect(0, 0, kEditingIndent, b.height()));
    m_content->setFrame(Rect(left, 0, std::max(0.0, b.width() - left - right), b.height()));
    if (m_background)
        m_background->setFrame(b);
    if (m_selectedBackground)
        m_selectedBackground->setFrame(b);
    if (m_defaultSelectedBackground)
        m_defaultSelectedBackground->setFrame(b);

    // The standard styles' labels and image.
    Rect c = m_content->bounds();
    double x = kTextMargin;
    if (m_imageView && !m_imageView->image().isNull()) {
        Size s = m_imageView->image().size();
        // Images shrink to the cell height but never grow: 40 by 80 in a height of 44 becomes 22
        // by 44, and text starts at 15 + 22 + 15 = 52.
        double h = std::min(s.height, c.height());
        double w = s.height > 0 ? s.width * h / s.height : 0;
        m_imageView->setFrame(Rect(kTextMargin, (c.height() - h) / 2, w, h));
        x = kTextMargin + w + kTextMargin;
    }
    // With a 320 wide cell and a drawn mark the content is 287, leaving 287 - 15 - 15 = 257 for
    // text.
    double w = std::max(0.0, c.width() - x - kTextMargin);
    if (m_textLabel) {
        double th = m_textLabel->sizeThatFits(Size(w, kInfinity)).height;
        switch (m_style) {
        case TableViewCellStyle::Subtitle: {
            double dh = m_detailLabel ? m_detailLabel->sizeThatFits(Size(w, kInfinity)).height : 0;
            // Both labels are centred as one block: heights 22 and 14 in 44 put the title at 4 and
            // the detail at 26.
            double top = (c.height() - th - dh) / 2;
            m_textLabel->setFrame(Rect(x, top, w, th));
            if (m_detailLabel)
                m_detailLabel->setFrame(Rect(x, top + th, w, dh));
            break;
        }
        case TableViewCellStyle::Value1:
        case TableViewCellStyle::Value2:
            m_textLabel->setFrame(Rect(x, (c.height() - th) / 2, w / 2, th));
            if (m_detailLabel) {
                m_detailLabel->setTextAlignment(m_style == TableViewCellStyle::Value1 ? TextAlignment::Right
                                                                                      : TextAlignment::Left);
                double dh = m_detailLabel->sizeThatFits(Size(w / 2, kInfinity)).height;
                m_detailLabel->setFrame(Rect(x + w / 2, (c.height() - dh) / 2, w / 2, dh));
            }
            break;
        default:
            m_textLabel->setFrame(Rect(x, 0, w, c.height()));
            break;
        }
    }
}

void TableViewCell::draw(DrawContext& ctx, const Rect&)
{
    Rect b = bounds();
    // Same precedence as in layoutSubviews: a delete button or accessory view replaces the mark.
    if (m_accessory != TableViewCellAccessoryType::None && !m_accessoryView && !m_deleteButton) {
        double cx = b.maxX() - 20, cy = b.midY();
        ctx.setStrokeColor(m_accessory == TableViewCellAccessoryType::Checkmark ? tintColor() : Color::white(0.7));
        ctx.setLineWidth(2);
        ctx.setDash({});
        if (m_accessory == TableViewCellAccessoryType::Checkmark)
            ctx.strokePath({Point(cx - 6, cy), Point(cx - 2, cy + 4), Point(cx + 6, cy - 5)});
        else
            ctx.strokePath({Point(cx - 3, cy - 6), Point(cx + 3, cy), Point(cx - 3, cy + 6)});
    }
    if (m_separator) {
        ctx.setFillColor(m_separatorColor);
        ctx.fillRect(Rect(m_separatorInset, b.maxY() - 0.5, b.width() - m_separatorInset, 0.5));
    }
}

// A touch that no control inside took: the row's.
void TableViewCell::touchesBegan(const Touches&, const Event*)
{
    TableView* t = tableView();
    // Only highlights; selecting waits for the touch to end.
    if (t && t->allowsSelection && (!t->isEditing() || t->allowsSelectionDuringEditing))
        setHighlighted(true);
}

void TableViewCell::touchesMoved(const Touches&, const Event*) {}

void TableViewCell::touchesEnded(const Touches& touches, const Event*)
{
    // Cleared before the table is told, and also when the finger lifted outside the cell, which
    // does not count as a tap.
    setHighlighted(false);
    if (touches.empty() || !bounds().contains(touches[0]->locationInView(this)))
        return;
    if (TableView* t = tableView())
        t->cellTapped(*this);
}

void TableViewCell::touchesCancelled(const Touches&, const Event*)
{
    setHighlighted(false);
}

} // namespace ui
