#pragma once
// One row of a table: a content view that holds the row's views (and the
// text label, detail label and image view of the standard styles, made on
// first use), backgrounds for the plain and the selected look, an
// accessory, and the edit-mode controls. A tap on the cell (not on a
// control inside it) selects its row; the table reuses cells by their
// reuse identifier.
#include <memory>
#include <string>

#include "ui/View.h"

namespace ui {

class Button;
class ImageView;
class Label;
class TableView;

enum class TableViewCellStyle { Default = 0, Value1 = 1, Value2 = 2, Subtitle = 3 };
enum class TableViewCellSelectionStyle { None = 0, Blue = 1, Gray = 2, Default = 3 };
enum class TableViewCellAccessoryType { None = 0, DisclosureIndicator = 1, DetailDisclosureButton = 2, Checkmark = 3 };
enum class TableViewCellEditingStyle { None = 0, Delete = 1, Insert = 2 };

// The kind of a cell's content view (code that asks for it by name).
class TableViewCellContentView : public View {
public:
    using View::View;
    const char* className() const override { return "TableViewCellContentView"; }
};

class TableViewCell : public View {
public:
    static constexpr double kDefaultHeight = 44;
    // Room the edit-mode control takes at the left.
    static constexpr double kEditingIndent = 38;

    explicit TableViewCell(TableViewCellStyle style = TableViewCellStyle::Default,
                           const std::string& reuseIdentifier = "");
    ~TableViewCell() override;
    const char* className() const override { return "TableViewCell"; }

    TableViewCellStyle style() const { return m_style; }
    const std::string& reuseIdentifier() const { return m_reuseIdentifier; }

    View* contentView() const { return m_content.get(); }
    // Made on first use and added to the content view.
    Label* textLabel();
    // nullptr for the default style.
    Label* detailTextLabel();
    ImageView* imageView();

    const ViewPtr& backgroundView() const { return m_background; }
    void setBackgroundView(ViewPtr v);
    // Shown behind the content while selected or highlighted; a plain
    // coloured view of the selection style unless set.
    const ViewPtr& selectedBackgroundView() const { return m_selectedBackground; }
    void setSelectedBackgroundView(ViewPtr v);
    TableViewCellSelectionStyle selectionStyle() const { return m_selectionStyle; }
    void setSelectionStyle(TableViewCellSelectionStyle s);
    TableViewCellAccessoryType accessoryType() const { return m_accessory; }
    void setAccessoryType(TableViewCellAccessoryType t);
    const ViewPtr& accessoryView() const { return m_accessoryView; }
    void setAccessoryView(ViewPtr v);

    bool isSelected() const { return m_selected; }
    virtual void setSelected(bool selected, bool animated = false);
    bool isHighlighted() const { return m_highlighted; }
    virtual void setHighlighted(bool highlighted, bool animated = false);

    // --- edit mode (set by the table)
    bool isEditing() const { return m_editing; }
    virtual void setEditing(bool editing, bool animated = false);
    TableViewCellEditingStyle editingStyle() const { return m_editingStyle; }
    // The control at the left in edit mode (a tap asks for the delete
    // confirmation, or commits an insert); nullptr when not editing.
    Button* editingControl() const { return m_editControl.get(); }
    // The confirmation button at the right once asked for; a tap commits
    // the delete.
    Button* deleteConfirmationButton() const { return m_deleteButton.get(); }
    bool showingDeleteConfirmation() const { return m_deleteButton != nullptr; }

    // Before the table hands the cell out again.
    virtual void prepareForReuse() {}
    // The table the cell is in, or nullptr.
    TableView* tableView() const;

    // Lays out the content view, backgrounds, accessory and labels;
    // subclasses that override it call it first.
    void layoutSubviews() override;
    void draw(DrawContext& ctx, const Rect& rect) override;

    void touchesBegan(const Touches& touches, const Event* event) override;
    void touchesMoved(const Touches& touches, const Event* event) override;
    void touchesEnded(const Touches& touches, const Event* event) override;
    void touchesCancelled(const Touches& touches, const Event* event) override;

private:
    friend class TableView;
    void setEditingStyleFromTable(TableViewCellEditingStyle s) { m_editingStyle = s; }
    void setSeparator(bool shown, const Color& color, double leftInset);
    void showDeleteConfirmation(const std::string& title);
    void hideDeleteConfirmation();
    void updateSelectionLook();
    void highlightContent(View& v, bool on);

    TableViewCellStyle m_style;
    std::string m_reuseIdentifier;
    std::shared_ptr<TableViewCellContentView> m_content;
    std::shared_ptr<Label> m_textLabel;
    std::shared_ptr<Label> m_detailLabel;
    std::shared_ptr<ImageView> m_imageView;
    ViewPtr m_background;
    ViewPtr m_selectedBackground;
    ViewPtr m_defaultSelectedBackground;
    ViewPtr m_accessoryView;
    TableViewCellSelectionStyle m_selectionStyle = TableViewCellSelectionStyle::Blue;
    TableViewCellAccessoryType m_accessory = TableViewCellAccessoryType::None;
    bool m_selected = false;
    bool m_highlighted = false;
    bool m_editing = false;
    TableViewCellEditingStyle m_editingStyle = TableViewCellEditingStyle::None;
    std::shared_ptr<Button> m_editControl;
    std::shared_ptr<Button> m_deleteButton;
    bool m_separator = false;
    Color m_separatorColor;
    double m_separatorInset = 15;
};

} // namespace ui
