/*
 * Runs the open menu page on the single global g_menu: keys arrive through menu_key, pointer
 * motion through menu_hover and menu_drag, and drawing through draw_menu. A key press rebuilds the
 * page with build_menu_page and turns the platform code into a MenuInput. It then moves the cursor
 * or hands the input to the item under it, and rebuilds again so the next draw shows the new
 * values. layout_menu turns the built page into a flat list of boxes and texts in drawable pixels,
 * and writes each item's box back into the page for later mouse hits. page_changed blocks further
 * keys after a page change until menu_tic clears it.
 */
#include "ui/menu.h"

#include <cstdio>
#include <cstring>

#include "base/bindings.h"
#include "graphics/menu_drawing.h"
#include "graphics/text.h"
#include "base/start_options.h"
#include "platform/input.h"
#include "platform/log.h"
#include "ui/menu_keys.h"
#include "ui/menu_pages.h"

// No page is open at start (page_none); the language zeroes every other field.
MenuState g_menu = {page_none};
// Stays all null until filled; each use here checks a hook before calling it.
MenuHooks g_menu_hooks;

namespace {

const char* const version_text = "2019-04-21-1494 snapshot";
// Insert and Delete codes are offsets from keyboard_base_code; translate_key compares them
// directly instead of going through g_menu_keys.
constexpr uint32_t insert_key_code = keyboard_base_code + 0x152;
constexpr uint32_t delete_key_code = keyboard_base_code + 0x153;

// Pages main through multiplayer, and the console, let hovering move the cursor; on any other
// page, the quit page included, pointer motion only records the position.
bool takes_mouse(int page) { return (page >= 0 && page <= 13) || page == page_console; }

// Rebuilds the open page keeping where its items were last drawn.
void refresh_page() {
  // build_menu_page zeroes the whole page, so the boxes from the last layout are saved first; the
  // copy is static because a MenuPage is large.
  static MenuPage old;
  old = g_menu.built;
  build_menu_page(g_menu.built, g_menu.page);
  // Boxes carry over only when the same page is rebuilt with the same item count; otherwise they
  // stay zero until the next layout places them.
  if (old.number == g_menu.built.number && old.count == g_menu.built.count)
    for (int i = 0; i < old.count; ++i) {
      g_menu.built.items[i].box = old.items[i].box;
      g_menu.built.items[i].bar = old.items[i].bar;
      g_menu.built.items[i].shown = old.items[i].shown;
    }
}

void cursor_changed() {
  // Moving the cursor drops any type-ahead and any server-name history entry being browsed (-1
  // means the typed text).
  clear_type_ahead(g_menu.typed);
  g_menu.history = -1;
  const MenuPage& p = g_menu.built;
  // A text item gets its caret at the end of its current text, in insert mode.
  if (g_menu.cursor >= 0 && g_menu.cursor < p.count && p.items[g_menu.cursor].text) {
    place_caret_at_end(*p.items[g_menu.cursor].text, g_menu.edit);
    g_menu.edit.overwrite = false;
  }
}

void set_cursor(int cursor) {
  // Choosing the same item again would reset its caret and type-ahead, so it is skipped.
  if (cursor == g_menu.cursor) return;
  g_menu.cursor = cursor;
  cursor_changed();
}

// An unresolved key is negative and never matches.
bool is_code(int key, uint32_t code) { return key >= 0 && uint32_t(key) == code; }

// Controller buttons bound to riding drive the menu too.
MenuInput controller_input(uint32_t code) {
  // Codes with no bits in device_id_mask give none here.
  if (!(code & device_id_mask)) return MenuInput::none;
  const BindingControl* c = g_bindings.controls;
  // Shift up and down move the cursor, left and right step a choice or slider, and throttle
  // activates; the first match wins when one code is bound to two of these.
  if (is_code(c[control_upshift].key_code, code)) return MenuInput::up;
  if (is_code(c[control_downshift].key_code, code)) return MenuInput::down;
  if (is_code(c[control_left].key_code, code)) return MenuInput::left;
  if (is_code(c[control_right].key_code, code)) return MenuInput::right;
  if (is_code(c[control_throttle].key_code, code)) return MenuInput::activate;
  return MenuInput::none;
}

MenuInput translate_key(uint32_t code, char* c) {
  *c = 0;
  const MenuKeys& k = g_menu_keys;
  // Codes below 256 are typed characters: 8, 9 and 127 become backspace, tab and erase, other
  // control characters are dropped, and the rest type themselves.
  if (code < 256) {
    if (code == 8) return MenuInput::backspace;
    if (code == 9) return MenuInput::tab;
    if (code == 127) return MenuInput::erase;
    if (code < 32) return MenuInput::none;  // Enter and Esc come as keys as well
    *c = char(code);
    return MenuInput::character;
  }
  if (is_code(k.up, code)) return MenuInput::up;
  if (is_code(k.down, code)) return MenuInput::down;
  if (is_code(k.left, code)) return MenuInput::left;
  if (is_code(k.right, code)) return MenuInput::right;
  // Enter and keypad Enter both activate.
  if (is_code(k.enter, code) || is_code(k.keypad_enter, code)) return MenuInput::activate;
  if (is_code(k.page_up, code)) return MenuInput::page_up;
  if (is_code(k.page_down, code)) return MenuInput::page_down;
  if (code == delete_key_code) return MenuInput::erase;
  if (code == insert_key_code) return MenuInput::insert;
  // The left mouse button and the bound cursor-left key both click, at the pointer position last
  // recorded.
  if (code == mouse_left_code || is_code(k.cursor_left, code)) return MenuInput::click;
  // Any other code may still be a controller button bound to riding.
  return controller_input(code);
}

// The page code gets the changed item by its id, which build_menu_page sets to the item's position
// on the page.
void control_changed(const Widget& w) { menu_control_changed(g_menu.page, w.id); }

void handle_choice(Widget& w, MenuInput input, char c) {
  ChoiceControl& choice = *w.choice;
  int page = g_menu.page;
  switch (input) {
    case MenuInput::activate:
    case MenuInput::click:
      // A choice that has a chooser page opens it instead of stepping; otherwise activating steps
      // forward just as right does.
      if (open_chooser_for(page, w.id)) return;
      if (step_choice(choice, 1)) control_changed(w);
      return;
    case MenuInput::right:
      if (step_choice(choice, 1)) control_changed(w);
      return;
    case MenuInput::left:
      if (step_choice(choice, -1)) control_changed(w);
      return;
    case MenuInput::character:
      // Space acts as activate, so it opens the chooser or steps forward.
      if (c == ' ') {
        handle_choice(w, MenuInput::activate, 0);
        return;
      }
      // Other characters go to the type-ahead search; a true result means the choice moved.
      if (type_ahead_character(choice, g_menu.typed, c)) control_changed(w);
      return;
    case MenuInput::backspace:
      clear_type_ahead(g_menu.typed);
      return;
    case MenuInput::tab:
      // Tab goes to type_ahead_next with the same typed text; a true result means the choice
      // moved.
      if (type_ahead_next(choice, g_menu.typed)) control_changed(w);
      return;
    default:
      return;
  }
}

// Within the slider's box and near its bar (15 units of the bar's height).
bool near_bar(const Widget& w, float x, float y) {
  if (!rect_contains(w.box, x, y)) return false;
  // unit recovers layout_menu's unit from the box, whose height is 1.25 units, and the hit band
  // reaches 15 units either side of the bar's middle. For example, a 25-pixel box gives unit 20
  // and a band of 300 pixels each side.
  float mid = (w.bar.y0 + w.bar.y1) / 2, unit = (w.box.y1 - w.box.y0) / 1.25f;
  return y >= mid - 15 * unit && y <= mid + 15 * unit;
}

void handle_slider(Widget& w, MenuInput input) {
  SliderControl& s = *w.slider;
  // The value is compared with the one before the step or click, so an input that leaves it
  // unchanged reports nothing.
  double before = s.value;
  if (input == MenuInput::left) step_slider(s, -1);
  if (input == MenuInput::right) step_slider(s, 1);
  // Click and drag set the value from the pointer's x along the bar, but only when the pointer
  // position is known and near the bar.
  if ((input == MenuInput::click || input == MenuInput::drag) && g_menu.pointer_known &&
      near_bar(w, g_menu.pointer_x, g_menu.pointer_y))
    click_slider(s, g_menu.pointer_x, w.bar.x0, w.bar.x1);
  if (s.value != before) control_changed(w);
}

void handle_input(MenuInput input, char c) {
  MenuPage& p = g_menu.built;
  // A page with no items, such as the console or quit page, ignores input.
  if (p.count == 0) return;
  // The rebuilt page may have fewer or different items, so the cursor is settled again before it
  // indexes p.items.
  g_menu.cursor = settle_cursor(p.items, p.count, g_menu.cursor);
  if (input == MenuInput::up || input == MenuInput::down) {
    set_cursor(move_cursor(p.items, p.count, g_menu.cursor, input == MenuInput::down ? 1 : -1));
    return;
  }
  if (input == MenuInput::click) {
    // A click before any pointer reading, or outside every item, does nothing; a hit first moves
    // the cursor, so the click then acts on that item.
    if (!g_menu.pointer_known) return;
    int hit = item_at(p.items, p.count, g_menu.pointer_x, g_menu.pointer_y);
    if (hit < 0) return;
    set_cursor(hit);
  }
  Widget& w = p.items[g_menu.cursor];
  // Disabled items, such as empty list rows and unavailable page buttons, take no input.
  if (!w.enabled) return;
  // A page may claim a character on a particular item before the widget sees it, for example '*'
  // on the bike setup page's stability slider.
  if (input == MenuInput::character && page_special_key(g_menu.page, w.id, (unsigned char)c)) return;
  switch (w.kind) {
    case WidgetKind::button:
    case WidgetKind::list_row:
      // Buttons and list rows act on activate, a click or Space, and ignore every other input.
      if (input == MenuInput::activate || input == MenuInput::click ||
          (input == MenuInput::character && c == ' '))
        activate_menu_item(g_menu.page, w.id);
      return;
    case WidgetKind::choice:
      handle_choice(w, input, c);
      return;
    case WidgetKind::slider:
      handle_slider(w, input);
      return;
    case WidgetKind::text:
      if (input == MenuInput::page_up || input == MenuInput::page_down) {
        // On a text item, Page Up and Page Down go to page_special_key as codes 1 and 2 (the
        // server-name history); the caret then moves to the end of the text, which may have been
        // replaced.
        page_special_key(g_menu.page, w.id, input == MenuInput::page_up ? 1u : 2u);
        place_caret_at_end(*w.text, g_menu.edit);
        return;
      }
      if (edit_text(*w.text, g_menu.edit, input, c)) control_changed(w);
      return;
    case WidgetKind::binding:
      if (input == MenuInput::activate || input == MenuInput::click)
        start_calibration(g_bindings, *w.binding, g_menu_hooks.now ? g_menu_hooks.now() : 0);
      return;
    case WidgetKind::line:
      return;
  }
}

}  // namespace

void show_menu_page(int page) {
  if (g_options.verbose >= 1) log_printf("Menu page %d\n", page);
  g_menu.page = page;
  g_menu.cursor = 0;
  g_menu.scroll = 0;
  // Setting page_changed makes menu_key ignore the rest of this tic's keys; a negative page stops
  // here without building.
  g_menu.page_changed = true;
  if (page < 0) return;
  build_menu_page(g_menu.built, page);
  g_menu.cursor = settle_cursor(g_menu.built.items, g_menu.built.count, 0);
  // cursor_changed is called directly rather than through set_cursor, because the settled cursor
  // may equal the old value and the reset must still happen.
  cursor_changed();
}

bool open_main_menu() {
  show_menu_page(page_main);
  // Opening from outside does not block the rest of this tic's keys, unlike a page switch made by
  // a key.
  g_menu.page_changed = false;
  return true;
}

void close_menu() {
  if (g_options.verbose >= 1 && g_menu.page >= 0) log_printf("Menu closed\n");
  g_menu.page = page_none;
  g_menu.page_changed = true;
  // Clearing the type-ahead means a reopened menu starts with no search text.
  clear_type_ahead(g_menu.typed);
}

bool menu_is_open() { return g_menu.page >= 0; }

// Runs at the start of each tic, so a key that switches pages cannot also act on the page it
// opens.
void menu_tic() { g_menu.page_changed = false; }

void menu_key(uint32_t code, bool pressed) {
  // Releases are ignored, as are keys while no page is open and keys after a page change in this
  // tic.
  if (!pressed || g_menu.page < 0 || g_menu.page_changed) return;
  if (g_menu_hooks.now) g_menu.clock = g_menu_hooks.now();
  // On the quit page every pressed code sets quit_requested, even an unbound one.
  if (g_menu.page == page_quit) {
    g_menu.quit_requested = true;  // any key, button or click
    return;
  }
  // Rebuilding first lets the input act on current values and enabled states.
  refresh_page();
  char c;
  MenuInput input = translate_key(code, &c);
  if (input == MenuInput::none) return;
  handle_input(input, c);
  // A second rebuild lets the next draw and hit test see what the input set; it is skipped after a
  // close or page switch, because show_menu_page has already built the new page.
  if (g_menu.page >= 0 && !g_menu.page_changed) refresh_page();
}

void menu_hover(float x, float y) {
  // The first reading only says where the pointer rests: it has not moved.
  bool moved = g_menu.pointer_known && (x != g_menu.pointer_x || y != g_menu.pointer_y);
  g_menu.pointer_x = x;
  g_menu.pointer_y = y;
  g_menu.pointer_known = true;
  // Only a real move over a page that takes the mouse moves the cursor, so a resting pointer does
  // not take the cursor from the keyboard.
  if (!moved || !takes_mouse(g_menu.page)) return;
  const MenuPage& p = g_menu.built;
  int hit = item_at(p.items, p.count, x, y);
  if (hit >= 0) set_cursor(hit);
}

void menu_drag(float x, float y) {
  // The move test is the same as in menu_hover, but a drag only acts on the enabled slider under
  // the cursor, not on whatever lies under the pointer.
  bool moved = g_menu.pointer_known && (x != g_menu.pointer_x || y != g_menu.pointer_y);
  g_menu.pointer_x = x;
  g_menu.pointer_y = y;
  g_menu.pointer_known = true;
  if (!moved || g_menu.page < 0) return;
  MenuPage& p = g_menu.built;
  // A cursor outside the last build's items is ignored.
  if (g_menu.cursor < 0 || g_menu.cursor >= p.count) return;
  Widget& w = p.items[g_menu.cursor];
  if (w.kind == WidgetKind::slider && w.enabled) handle_slider(w, MenuInput::drag);
}

int wrap_index(long long a, int n) {
  if (n <= 0) return 0;
  // C++ % keeps the sign of a, so a negative remainder is shifted up by n: wrap_index(-3, 160)
  // gives -3 + 160 = 157. An n of 0 or less gives 0.
  long long r = a % n;
  return int(r < 0 ? r + n : r);
}

void rotate_lineup(int* codes, int slots, int count) {
  if (slots <= 0) return;
  static int moved[1024];
  // More than 1024 slots would overrun the buffer, so the lineup is then left as it is.
  if (slots > 1024) return;
  // Each slot i lands at wrap_index(i + count, slots) in the static buffer, which is then copied
  // back: 4 slots and count 1 turn {a, b, c, d} into {d, a, b, c}.
  for (int i = 0; i < slots; ++i) moved[wrap_index((long long)i + count, slots)] = codes[i];
  memcpy(codes, moved, sizeof(int) * size_t(slots));
}

// ---- layout ----

namespace {

// RGBA colours with components 0 to 1, for normal items, the item under the cursor, the title, box
// borders and the Available and Not Available tags.
const float normal_text[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float normal_box[4] = {0.5f, 0.5f, 0.5f, 0.25f};
const float cursor_text[4] = {0, 0, 0, 1};
const float cursor_box[4] = {0.9f, 0.9f, 0.9f, 0.8f};
const float title_text[4] = {0.9f, 0.9f, 0.9f, 1};
const float title_box[4] = {0, 0, 0, 0.25f};
const float border[4] = {0.9f, 0.9f, 0.9f, 0.5f};
const float available_box[4] = {0, 1, 0, 0.5f};
const float unavailable_box[4] = {1, 0, 0, 0.5f};
const float black[4] = {0, 0, 0, 1};

MenuDrawOp* add_op(MenuPicture& pic) {
  // Once the picture holds menu_max_ops operations, further ones come back null and are dropped,
  // so an overfull page loses its last boxes and texts.
  if (pic.count >= menu_max_ops) return nullptr;
  MenuDrawOp* op = &pic.ops[pic.count++];
  // Zeroing means a box has no text and is_text false, and a text has border false.
  memset(op, 0, sizeof *op);
  return op;
}

void add_box(MenuPicture& pic, const MenuRect& r, const float rgba[4], bool framed) {
  MenuDrawOp* op = add_op(pic);
  if (!op) return;
  op->rect = r;
  op->border = framed;
  memcpy(op->rgba, rgba, sizeof op->rgba);
}

enum Align { left, centre, right };

// A text inside [x0, x1] of a box: shrunk to at most 60 % of its size, then
// cut, so it never leaves its box.
void add_text(MenuPicture& pic, const char* text, float x0, float x1, float y, float size, Align align,
              const MenuRect& box, const float rgba[4]) {
  // An empty text, or an empty or inverted span, adds nothing.
  if (!text || !text[0] || x1 <= x0) return;
  MenuDrawOp* op = add_op(pic);
  if (!op) return;
  snprintf(op->text, sizeof op->text, "%s", text);
  float room = x1 - x0;
  float width = text_width(op->text) * size;
  // A text too wide for its room first shrinks to fit, but never below 60 % of the asked size, and
  // then loses trailing characters until it fits. For example, width 200 in a room of 100 at size
  // 20 would shrink to 10, which is below 12; at size 12 the width is 120, so characters are cut
  // until it is 100 or less.
  if (width > room + 0.01f) {
    float shrunk = size * room / width;
    size = shrunk > size * 0.6f ? shrunk : size * 0.6f;
    width = text_width(op->text) * size;
    size_t length = strlen(op->text);
    while (width > room + 0.01f && length > 0) {
      op->text[--length] = 0;
      width = text_width(op->text) * size;
    }
  }
  // x puts the final width at the left edge, centred in the room, or flush right.
  float x = align == left ? x0 : align == centre ? x0 + (room - width) / 2 : x1 - width;
  // Centred in the box's height.
  float top = y;
  op->is_text = true;
  op->size = size;
  op->rect = {x, top, x + width, top + size};
  // rect is the text's own extent, and box is kept so that extent can be checked against the box
  // it belongs to.
  op->box = box;
  memcpy(op->rgba, rgba, sizeof op->rgba);
}

// Adds an item's texts, and for a slider its bar and knob, inside its box with a 0.3-unit padding;
// y centres the text in the box's height.
void item_texts(MenuPicture& pic, Widget& w, bool under_cursor, float unit, float size) {
  const MenuRect& b = w.box;
  const float* ink = under_cursor ? cursor_text : normal_text;
  float pad = unit * 0.3f;
  float x0 = b.x0 + pad, x1 = b.x1 - pad;
  float y = b.y0 + (b.y1 - b.y0 - size) / 2;
  float inner = x1 - x0;
  char value[256] = "";
  switch (w.kind) {
    case WidgetKind::button:
      add_text(pic, w.label, x0, x1, y, size, centre, b, ink);
      return;
    case WidgetKind::list_row:
    case WidgetKind::line:
      add_text(pic, w.label, x0, x1, y, size, left, b, ink);
      return;
    case WidgetKind::choice:
      // Choices, texts and bindings go on past the switch to share the label-left, value-right
      // layout, with value holding their current text.
      snprintf(value, sizeof value, "%s", choice_text(*w.choice));
      break;
    case WidgetKind::text:
      snprintf(value, sizeof value, "%s", w.text->text);
      break;
    case WidgetKind::binding:
      binding_text(g_bindings, *w.binding, value, sizeof value);
      break;
    case WidgetKind::slider: {
      // Label, bar, value.
      float split = x0 + inner * 0.46f;
      add_text(pic, w.slider->label, x0, split - pad, y, size, left, b, ink);
      float bar_x0 = split, bar_x1 = x0 + inner * 0.8f;
      float mid = (b.y0 + b.y1) / 2, half = (b.y1 - b.y0) * 0.15f;
      // The bar rectangle is stored in the widget, where near_bar and click_slider read it for
      // mouse hits.
      w.bar = {bar_x0, mid - half, bar_x1, mid + half};
      add_box(pic, w.bar, under_cursor ? black : normal_text, false);
      const SliderControl& s = *w.slider;
      double range = s.maximum - s.minimum;
      // f is the value's fraction along the bar, clamped to 0..1, and 0 for a zero or inverted
      // range; minimum 0, maximum 10 and value 2.5 put the knob a quarter of the way along.
      double f = range > 0 ? (s.value - s.minimum) / range : 0;
      f = f < 0 ? 0 : f > 1 ? 1 : f;
      float knob = bar_x0 + float(f) * (bar_x1 - bar_x0);
      add_box(pic, {knob - half, mid - half * 2, knob + half, mid + half * 2}, under_cursor ? black : cursor_box, false);
      // A value text set by the page, as suspension_values does, takes the place of the slider's
      // own formatted value.
      if (w.value[0])
        snprintf(value, sizeof value, "%s", w.value);  // the physical value behind it
      else
        slider_value_text(s, value, sizeof value);
      add_text(pic, value, bar_x1 + pad, x1, y, size, right, b, ink);
      return;
    }
  }
  // Only choices, texts and bindings reach this point, and each keeps its label on its control
  // rather than in w.label.
  const char* label = w.kind == WidgetKind::choice ? w.choice->label
                      : w.kind == WidgetKind::text  ? w.text->label
                                                    : w.binding->label;
  float extra = 0;
  if (w.value[0]) {
    // "Available" or "Not Available" on its colour at the right end.
    extra = inner * 0.3f;
    MenuRect tag = {x1 - extra, b.y0 + 1, b.x1 - 1, b.y1 - 1};
    // Only the exact text Available gets the available colour; any other tag shows as unavailable.
    bool available = strcmp(w.value, "Available") == 0;
    add_box(pic, tag, available ? available_box : unavailable_box, false);
    add_text(pic, w.value, tag.x0 + pad, tag.x1 - pad, y, size * 0.8f, centre, tag, available ? ink : black);
    x1 -= extra + pad;
    inner = x1 - x0;
  }
  float label_width = text_width(label) * size, value_width = text_width(value) * size;
  float split = x0 + inner * 0.5f;
  // When label and value fit side by side with padding, the value is pushed to the right end and
  // the label gets the rest; otherwise each gets half, and add_text cuts them to fit.
  if (label_width + value_width + pad * 2 <= inner) split = x1 - value_width - 1;
  add_text(pic, label, x0, split - pad, y, size, left, b, ink);
  add_text(pic, value, split, x1, y, size, right, b, ink);
  if (w.kind == WidgetKind::text && under_cursor) {
    // The caret after the characters before it.
    char before[256];
    int caret = g_menu.edit.caret;
    // The value's first caret characters are measured, counting from where the right-aligned value
    // begins.
    snprintf(before, sizeof before, "%.*s", caret < 0 ? 0 : caret, value);
    float cx = x1 - value_width + text_width(before) * size;
    if (cx > x1) cx = x1;
    if (cx < split) cx = split;
    // The caret is kept between the split and the right end; it is 2 pixels wide when inserting
    // and half the text size wide when overwriting.
    add_box(pic, {cx, y, cx + (g_menu.edit.overwrite ? size * 0.5f : 2), y + size}, black, false);
  }
}

}  // namespace

void layout_menu(MenuPage& p, int width, int height, MenuPicture& pic) {
  // The picture is reused between frames, so each call starts it fresh.
  pic.count = 0;
  float W = float(width), H = float(height);
  // Layout uses a centred 4:3 area: the page spans width_units units with two units of margin each
  // side, and a row is 1.25 units. For example, 1920 by 1080 gives a 1440 by 1080 area, unit 1440
  // / 36 = 40, and rows of 50 pixels.
  float area_w = W < H * 4 / 3 ? W : H * 4 / 3;
  float area_h = area_w * 0.75f;
  float ax = (W - area_w) / 2, ay = (H - area_h) / 2;
  float units = p.width_units > 0 ? p.width_units : 32;
  float unit = area_w / (units + 4);
  float row = unit * 1.25f, size = unit * 0.8f, gap = unit * 0.15f;
  float px0 = ax + (area_w - units * unit) / 2, px1 = px0 + units * unit;

  // A half-transparent full-window shade goes under everything, then a small version text at the
  // bottom right.
  add_box(pic, {0, 0, W, H}, (const float[4]){0.2f, 0.2f, 0.2f, 0.5f}, false);
  float small = size * 0.75f;
  add_text(pic, version_text, 0, W - unit * 0.25f, H - small - unit * 0.25f, small, right, {0, 0, W, H}, normal_text);

  float y = ay + unit * 0.5f;
  float bottom = ay + area_h - unit * 0.5f;
  // A footer reserves 2.5 rows at the bottom of the area.
  if (p.footer[0][0]) bottom -= 2.5f * row;
  if (p.title[0]) {
    MenuRect box = {px0, y, px1, y + row * 1.2f};
    add_box(pic, box, title_box, true);
    add_text(pic, p.title, px0 + unit * 0.3f, px1 - unit * 0.3f, y + (row * 1.2f - size * 1.1f) / 2, size * 1.1f,
             centre, box, title_text);
    y = box.y1 + gap * 2;
  }
  // Plain lines get what the items leave, at smaller sizes when many.
  int least_items = p.count < 4 ? p.count : 4;
  // lines_below is clamped to 0..line_count, and the remaining first lines go above the items.
  int below = p.lines_below < 0 ? 0 : p.lines_below > p.line_count ? p.line_count : p.lines_below;
  int above = p.line_count - below;
  float line_room = bottom - y - least_items * (row + gap);
  // Lines above get only the room left after space for up to four item rows. Their row height
  // shrinks to fit, but not below half an item row, and lines that still do not fit are dropped.
  if (above > 0 && line_room > 0) {
    float line_row = row * 0.85f;
    if (line_row * above > line_room) line_row = line_room / above;
    if (line_row < row * 0.5f) line_row = row * 0.5f;
    float line_size = line_row * 0.8f;
    for (int i = 0; i < above && y + line_row <= bottom - least_items * (row + gap); ++i) {
      MenuRect box = {px0, y, px1, y + line_row};
      add_text(pic, p.lines[i], px0 + unit * 0.3f, px1 - unit * 0.3f, y + (line_row - line_size) / 2, line_size, left,
               box, title_text);
      y += line_row;
    }
    y += gap * 2;
  }
  float below_row = row * 0.7f;
  float most = bottom - y - least_items * (row + gap);
  // Lines below also give way to up to four item rows, cut to as many 0.7-row lines as fit.
  if (below * below_row > most) below = most > 0 ? int(most / below_row) : 0;
  float items_bottom = bottom - below * below_row;
  // visible is how many item rows fit between the lines above and the lines below, at least one.
  int visible = int((items_bottom - y) / (row + gap));
  if (visible < 1) visible = 1;
  // Scrolling keeps the cursor on screen, then stays within 0..count - visible. For example, with
  // 30 items, 20 visible and cursor 25, scroll becomes 6, showing items 6 to 25.
  if (g_menu.cursor < g_menu.scroll) g_menu.scroll = g_menu.cursor;
  if (g_menu.cursor >= g_menu.scroll + visible) g_menu.scroll = g_menu.cursor - visible + 1;
  if (g_menu.scroll > p.count - visible) g_menu.scroll = p.count - visible;
  if (g_menu.scroll < 0) g_menu.scroll = 0;
  // Lines below follow the last item shown.
  int shown_items = p.count - g_menu.scroll < visible ? p.count - g_menu.scroll : visible;
  // Lines below start right after the last shown item, not at the bottom of the area.
  float line_y = y + float(shown_items) * (row + gap);
  for (int i = 0; i < below; ++i) {
    MenuRect box = {px0, line_y, px1, line_y + below_row};
    float line_size = below_row * 0.8f;
    add_text(pic, p.lines[above + i], px0 + unit * 0.3f, px1 - unit * 0.3f, line_y + (below_row - line_size) / 2,
             line_size, left, box, title_text);
    line_y += below_row;
  }
  for (int i = 0; i < p.count; ++i) {
    Widget& w = p.items[i];
    int shown_row = i - g_menu.scroll;
    // Items scrolled off are marked not shown and get an empty box, so hit tests miss them.
    w.shown = shown_row >= 0 && shown_row < visible;
    if (!w.shown) {
      w.box = {0, 0, 0, 0};
      continue;
    }
    float top = y + float(shown_row) * (row + gap);
    w.box = {px0, top, px1, top + row};
    bool under = i == g_menu.cursor && w.enabled;
    // A disabled list row lies past the list's end: it keeps its box but draws nothing.
    if (w.kind == WidgetKind::list_row && !w.enabled) continue;  // an empty row
    add_box(pic, w.box, under ? cursor_box : normal_box, true);
    // A disabled button draws its label in a dim colour, in a normal box.
    if (!w.enabled && w.kind == WidgetKind::button) {
      const float dim[4] = {0.6f, 0.6f, 0.6f, 0.4f};
      add_text(pic, w.label, px0 + unit * 0.3f, px1 - unit * 0.3f, top + (row - size) / 2, size, centre, w.box, dim);
      continue;
    }
    item_texts(pic, w, under, unit, size);
  }
  if (p.footer[0][0]) {
    // footer_alpha, set by build_menu_page, fades the footer text.
    float a = p.footer_alpha;
    const float ink[4] = {0.9f, 0.9f, 0.9f, a};
    float fy = ay + area_h - 2.5f * row;
    for (int i = 0; i < 2; ++i) {
      MenuRect box = {ax, fy, ax + area_w, fy + row};
      add_text(pic, p.footer[i], ax + unit * 0.3f, ax + area_w - unit * 0.3f, fy + (row - size * 0.8f) / 2, size * 0.8f,
               centre, box, ink);
      fy += row;
    }
  }
}

void draw_menu(int width, int height) {
  // Nothing is drawn while no page is open or when the drawable is empty.
  if (g_menu.page < 0 || width <= 0 || height <= 0) return;
  if (g_menu_hooks.now) g_menu.clock = g_menu_hooks.now();
  // The rebuild shows current values, and refresh_page keeps the last layout's hit boxes until
  // layout_menu replaces them.
  refresh_page();
  // Static because a picture of menu_max_ops operations is large.
  static MenuPicture pic;
  layout_menu(g_menu.built, width, height, pic);
  begin_menu_drawing(width, height);
  for (int i = 0; i < pic.count; ++i) {
    const MenuDrawOp& op = pic.ops[i];
    if (op.is_text) {
      draw_menu_text(op.rect.x0, op.rect.y0, op.size, op.rgba, op.text);
    } else {
      fill_menu_box(op.rect.x0, op.rect.y0, op.rect.x1, op.rect.y1, op.rgba);
      // Texts are drawn from their rect's top-left; a framed box also gets the shared border
      // colour.
      if (op.border) outline_menu_box(op.rect.x0, op.rect.y0, op.rect.x1, op.rect.y1, border);
    }
  }
  end_menu_drawing();
}
