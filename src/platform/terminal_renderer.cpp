// The sequences the renderer sends, and why. Each comes from the terminal's terminfo entry;
// the plain ANSI form is used where TERM names no entry.
//
//   clear   ESC [ H ESC [ 2 J     the first update, after a resize, and when the model was
//                                 blanked: the terminal's text is unknown or all stale
//   cup     ESC [ row ; col H     place the cursor before a run of changed cells, and where
//                                 the model has its cursor, where no cheaper way below is
//   CR      0D                    column 1 of the cursor's row
//   CR LF   0D 0A                 column 1 of the row below
//   cub1    08 (ansi: ESC [ D)    a column left; cub (ESC [ n D) n columns
//   cuf1    ESC [ C               a column right; cuf (ESC [ n C) n columns; or the cells
//                                 shown there written again, whichever is shortest
//   el      ESC [ K               blank the rest of a row whose model is blank there, unless
//                                 writing blanks over the changed cells is shorter
//   dch1    ESC [ P               the rest of the row moves left, as after a deletion in the
//                                 middle of a line; dch (ESC [ n P) by n columns
//   ich1    ESC [ @               the rest of the row moves right, as after an insertion;
//                                 ich (ESC [ n @) by n columns
//   csr     ESC [ top ; bottom r  limit scrolling to the scrolling area, then the whole
//   ind     0A                    screen again: the text moves up as the model's did
//   civis   ESC [ ? 25 l          hide the cursor while the program writes, and during
//                                 a large update
//   cnorm   ESC [ ? 25 h          show the cursor while the program waits, and at the end
//   DECSCUSR ESC [ n SP q         the cursor's shape: 3 underline (overwrite), 1 block
//                                 (insert; no terminal draws a lower half block); 0, the
//                                 user's own shape, at the end
//   cvvis   (linux: ESC [ ? 8 c)  where DECSCUSR is not understood, insert mode's very
//                                 visible cursor; cnorm puts the normal one back. A terminal
//                                 with neither (vt100) shows no cue.
//   glyphs                        each cell's code as its code page 437 glyph in UTF-8, or
//                                 ASCII with '?' where the locale is not UTF-8; 00 and FF
//                                 as a blank. No control character of the model is sent.
//
// Each row changed is brought up to date by the plan (text moved sideways or not, the end
// erased or written as blanks) that sends the fewest bytes, the way to the cursor included.
// A capability the entry lacks is never used: vt100 gets no dch or ich.
//
// A terminal that cannot place its cursor (TERM=dumb) gets the text in order: glyphs, CR
// and LF only, no escape sequence; rows that scrolled past cannot be changed, and the last
// row (the function-key line) is not shown.
//
// The alternate screen is never used, so that the dialogue stays on the terminal after the
// run.
#include "platform/terminal_renderer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/code_page_437.h"

namespace bitrate {
namespace {

// The widest sideways move of a row's text that an update looks for: more than the
// characters the line editor puts in at once.
constexpr int widestShift = 16;
// An update longer than this is drawn with the cursor hidden, so that it does not flicker.
constexpr std::size_t largeUpdate = 64;
// Room for the first frame and the updates of typing, so that they do not grow the buffer.
constexpr std::size_t usualUpdate = 512;
// A cell the model never holds (no text is written in black on white).
constexpr Cell unknownCell{0x00, 0x70};

bool drawsBlank(Cell cell) { return cell.code == ' ' || cell.code == 0x00 || cell.code == 0xFF; }

// Runs of cells compared as bytes: a row that did not change costs a few instructions.
static_assert(std::has_unique_object_representations_v<Cell>);
bool sameCells(const Cell* a, const Cell* b, int count) {
    return count <= 0 || std::memcmp(a, b, static_cast<std::size_t>(count) * sizeof(Cell)) == 0;
}

void appendGlyph(std::string& out, std::uint8_t code, bool utf8) {
    if (code == 0x00 || code == 0xFF) {
        out += ' ';
    } else if (utf8) {
        char bytes[4];
        out.append(bytes, static_cast<std::size_t>(encodeUtf8(unicodeOfCode(code), bytes)));
    } else {
        out += code >= 0x20 && code <= 0x7E ? static_cast<char>(code) : '?';
    }
}

const char* cursorStyleSequence(CursorShape shape) {
    return shape == CursorShape::block ? "\x1b[1 q" : "\x1b[3 q";
}

constexpr const char* userCursorStyle = "\x1b[0 q";

// The shortest of the sequences offered; a capability the terminal lacks is not offered.
// A candidate is only composed where it could be the shortest.
struct Cheapest {
    std::string sequence;
    bool found = false;

    bool shorter(std::size_t size) const { return !found || size < sequence.size(); }
    void offer(std::string candidate) {
        if (!shorter(candidate.size())) return;
        sequence = std::move(candidate);
        found = true;
    }
    // `lead`, then `piece` `count` times.
    void offerRepeated(const std::string& piece, int count, std::string_view lead = {}) {
        const std::size_t size = lead.size() + piece.size() * static_cast<std::size_t>(count);
        if (piece.empty() || !shorter(size)) return;
        sequence.reserve(size);
        sequence.assign(lead);
        for (int i = 0; i < count; ++i) sequence += piece;
        found = true;
    }
    // `lead`, then `capability` with the parameter `count`.
    void offerParameter(const std::string& capability, int count, std::string_view lead = {}) {
        if (capability.empty()) return;
        const std::string parameter = withParameters(capability, count, 0);
        if (!shorter(lead.size() + parameter.size())) return;
        sequence.assign(lead);
        sequence += parameter;
        found = true;
    }
};

struct Update {
    TerminalRenderer& renderer;
    const Screen& screen;
    const Terminal& terminal;
    std::string* out;  // where the update is composed
    int rows;          // drawn: the part of the model that fits the terminal
    int columns;
    // The terminal was just cleared: each row still shows no text when it is drawn (a row's
    // drawing changes only that row), so nothing shown can be moved sideways.
    bool shownBlank = false;

    const TerminalCapabilities& caps() const { return renderer.capabilities; }
    Cell& shownAt(int row, int column) const { return cellAt(renderer.shown, row, column); }
    Cell modelAt(int row, int column) const { return cellAt(screen, row, column); }
    const Cell* shownRow(int row) const { return &cellAt(renderer.shown, row, 0); }
    const Cell* modelRow(int row) const { return &cellAt(screen, row, 0); }
    bool differs(int row, int column) const {
        return !(shownAt(row, column) == modelAt(row, column));
    }

    // The cheapest of the ways the cursor can get to (row, column), from the terminal's entry:
    // cup; on the same row cub1 or cub to the left, to the right the cells shown written
    // again, cuf1 or cuf; CR, or CR LF to the next row, and on from the first column.
    std::string motionTo(int row, int column) const {
        Cheapest best;
        best.offer(withParameters(caps().cursorAddress, row, column));
        if (!renderer.cursorKnown) return best.sequence;
        const int from = renderer.cursorColumn;
        if (renderer.cursorRow == row) {
            if (column < from) {
                best.offerRepeated(caps().cursorLeft, from - column);
                best.offerParameter(caps().cursorLeftBy, from - column);
            } else {
                offerForward(best, "", row, from, column);
            }
            offerForward(best, "\r", row, 0, column);
        } else if (renderer.cursorRow + 1 == row) {
            offerForward(best, "\r\n", row, 0, column);
        }
        return best.sequence;
    }

    // `lead`, then from `from` to `to` on `row`, the cursor standing in `from`.
    void offerForward(Cheapest& best, std::string_view lead, int row, int from, int to) const {
        const int count = to - from;
        if (count == 0) {
            best.offer(std::string(lead));
            return;
        }
        // A glyph is at least one byte: only a short way can be cheaper written through.
        if (lead.size() + static_cast<std::size_t>(count) < best.sequence.size()) {
            std::string through(lead);
            for (int x = from; x < to; ++x)
                appendGlyph(through, shownAt(row, x).code, terminal.utf8);
            best.offer(std::move(through));
        }
        best.offerRepeated(caps().cursorRight, count, lead);
        best.offerParameter(caps().cursorRightBy, count, lead);
    }

    void moveTo(int row, int column) {
        if (renderer.cursorKnown && renderer.cursorRow == row && renderer.cursorColumn == column)
            return;
        *out += motionTo(row, column);
        renderer.cursorRow = row;
        renderer.cursorColumn = column;
        renderer.cursorKnown = true;
    }

    // Writes the model's cells `from` to `to` (exclusive) at the cursor.
    void writeCells(int row, int from, int to) {
        for (int column = from; column < to; ++column) {
            const bool lastCell = row == terminal.rows - 1 && column == terminal.columns - 1;
            // Without deferred wrap, the last cell of the terminal would scroll it.
            if (lastCell && caps().autoMargins && !caps().wrapIsDeferred) {
                shownAt(row, column) = modelAt(row, column);
                renderer.cursorKnown = false;
                continue;
            }
            appendGlyph(*out, modelAt(row, column).code, terminal.utf8);
            shownAt(row, column) = modelAt(row, column);
            ++renderer.cursorColumn;
        }
        // In the last column the terminal either wrapped or waits to: place it anew.
        if (to >= terminal.columns) renderer.cursorKnown = false;
    }

    // el erases to the end of the terminal's row: only where the model spans it.
    bool canErase() const { return !caps().clearToLineEnd.empty() && columns == terminal.columns; }

    // dch and ich move the rest of the terminal's row: only where the model spans it, and
    // not on the last row, whose last cell may be one that is never written.
    bool canShift(int row) const { return columns == terminal.columns && row < terminal.rows - 1; }

    // The row's shown text from `at` moves by `shift` columns (left: deleted at `at`; right:
    // blanks inserted there), the cursor standing at `at`.
    std::string shiftSequence(int shift) const {
        const int count = shift < 0 ? -shift : shift;
        Cheapest sequence;
        sequence.offerRepeated(shift < 0 ? caps().deleteCharacter : caps().insertCharacter, count);
        sequence.offerParameter(shift < 0 ? caps().deleteCharacters : caps().insertCharacters,
                                count);
        return std::move(sequence.sequence);
    }

    void shiftRow(int row, int at, int shift) {
        const int count = shift < 0 ? -shift : shift;
        *out += shiftSequence(shift);
        const auto start = rowBegin(renderer.shown, row);
        if (shift < 0) {
            std::copy(start + at + count, start + columns, start + at);
            std::fill(start + columns - count, start + columns, Cell{});
        } else {
            std::copy_backward(start + at, start + columns - count, start + columns);
            std::fill(start + at, start + at + count, Cell{});
        }
    }

    // One way of bringing a row up to date: the text shown first moved sideways by `shift`
    // columns, and a blank end erased by el or written as blanks.
    struct RowPlan {
        int shift = 0;
        bool blanksForErase = false;
    };
    // Without a shift, with blanks for el, and each shift both ways, with blanks for el or not.
    struct RowPlans {
        std::array<RowPlan, 2 + 4 * widestShift> plan;
        int count = 0;
        void add(RowPlan next) { plan[static_cast<std::size_t>(count++)] = next; }
    };

    // The model's row is blank from `blankFrom` on (or from before `first`).
    void drawRowBy(int row, int first, int blankFrom, RowPlan plan) {
        if (plan.shift != 0) {
            moveTo(row, first);
            shiftRow(row, first, plan.shift);
        }
        const int writeLimit = canErase() && !plan.blanksForErase ? blankFrom : columns;
        for (int column = first; column < columns;) {
            if (!differs(row, column)) {
                ++column;
                continue;
            }
            if (column >= writeLimit) {
                moveTo(row, column);
                *out += caps().clearToLineEnd;
                for (int x = column; x < columns; ++x) shownAt(row, x) = modelAt(row, x);
                return;
            }
            // A short gap of unchanged cells is written through by the next placement.
            int end = column + 1;
            while (end < writeLimit && differs(row, end)) ++end;
            moveTo(row, column);
            writeCells(row, column, end);
            column = end;
            // The rest of the row is most often unchanged: compared at once, not cell by cell.
            if (column < columns &&
                sameCells(shownRow(row) + column, modelRow(row) + column, columns - column))
                return;
        }
    }

    // The plans worth trying for a row whose first changed cell is `first`, blank in the
    // model from `blankFrom` on.
    RowPlans rowPlans(int row, int first, int blankFrom) const {
        RowPlans plans;
        plans.add({});
        const bool erases = canErase();
        const Cell* const shown = shownRow(row);
        const Cell* const model = modelRow(row);
        const bool blankEndChanges =
            erases && !sameCells(shown + blankFrom, model + blankFrom, columns - blankFrom);
        if (blankEndChanges) plans.add({0, true});
        if (!canShift(row) || shownBlank) return plans;
        int lastText = columns - 1;
        while (lastText >= first && drawsBlank(shown[lastText])) --lastText;
        // No text shown from `first` on (a line typed at its end, a row after a clear): there
        // is nothing to move.
        if (lastText < first) return plans;
        const bool deletes = !caps().deleteCharacter.empty() || !caps().deleteCharacters.empty();
        const bool inserts = !caps().insertCharacter.empty() || !caps().insertCharacters.empty();
        for (int count = 1; count <= widestShift; ++count) {
            // Text deleted at `first`: what followed it is shown `count` columns to the right.
            const bool left =
                deletes && first + count <= lastText &&
                sameCells(shown + first + count, model + first, lastText - first - count + 1);
            // Text inserted: the model has the shown text `count` columns further right, as
            // far as the row reaches.
            const bool right = inserts && first + count < columns &&
                               sameCells(model + first + count, shown + first,
                                         std::min(lastText, columns - 1 - count) - first + 1);
            for (const int shift : {left ? -count : 0, right ? count : 0}) {
                if (shift == 0) continue;
                plans.add({shift, false});
                if (blankEndChanges) plans.add({shift, true});
            }
        }
        return plans;
    }

    // The row by the plan that sends the fewest bytes, the way to the model's cursor counted.
    void drawRow(int row) {
        const Cell* const shown = shownRow(row);
        const Cell* const model = modelRow(row);
        if (sameCells(shown, model, columns)) return;
        const int first =
            static_cast<int>(std::mismatch(shown, shown + columns, model).first - shown);
        int blankFrom = columns;
        while (blankFrom > first && drawsBlank(model[blankFrom - 1])) --blankFrom;
        const RowPlans plans = rowPlans(row, first, blankFrom);
        RowPlan best = plans.plan.front();
        if (plans.count > 1) {
            const auto start = rowBegin(renderer.shown, row);
            renderer.savedRow.assign(start, start + columns);
            const int cursorRow = renderer.cursorRow;
            const int cursorColumn = renderer.cursorColumn;
            const bool cursorKnown = renderer.cursorKnown;
            // A shifted plan sends its shift and, unless the cursor stands there, a move to
            // `first`: where that alone is no fewer bytes than the best, it is not tried.
            const std::size_t moveToFirst =
                cursorKnown && cursorRow == row && cursorColumn == first ? 0 : 1;
            std::string* whole = out;
            out = &renderer.trial;
            std::size_t fewest = SIZE_MAX;
            for (int i = 0; i < plans.count; ++i) {
                const RowPlan& plan = plans.plan[static_cast<std::size_t>(i)];
                if (plan.shift != 0 && shiftSequence(plan.shift).size() + moveToFirst >= fewest)
                    continue;
                renderer.trial.clear();
                drawRowBy(row, first, blankFrom, plan);
                moveTo(cursorTargetRow(), cursorTargetColumn());
                if (renderer.trial.size() < fewest) {
                    fewest = renderer.trial.size();
                    best = plan;
                }
                std::copy(renderer.savedRow.begin(), renderer.savedRow.end(), start);
                renderer.cursorRow = cursorRow;
                renderer.cursorColumn = cursorColumn;
                renderer.cursorKnown = cursorKnown;
            }
            out = whole;
        }
        drawRowBy(row, first, blankFrom, best);
    }

    // The scrolling area's text moves up on the terminal as it did in the model.
    void followScrolls() {
        const std::uint64_t count = screen.scrolls - renderer.scrollsShown;
        const int first = screen.scrolledFirst;
        const int last = screen.scrolledLast;
        const int height = last - first + 1;
        if (count == 0 || count >= static_cast<std::uint64_t>(height)) return;
        // Where the whole terminal scrolls (a part of a larger model, without the
        // function-key line), no region is set.
        const bool wholeTerminal = first == 0 && last == terminal.rows - 1;
        if (caps().scrollForward.empty() || (caps().scrollRegion.empty() && !wholeTerminal)) return;
        if (last >= terminal.rows || columns != terminal.columns) return;
        if (!wholeTerminal) {
            *out += withParameters(caps().scrollRegion, first, last);
            renderer.cursorKnown = false;
        }
        moveTo(last, 0);
        const Cell blank{};
        for (std::uint64_t i = 0; i < count; ++i) {
            *out += caps().scrollForward;
            scrollUp(renderer.shown, first, last, blank);
        }
        if (wholeTerminal) return;
        *out += withParameters(caps().scrollRegion, 0, terminal.rows - 1);
        renderer.cursorKnown = false;  // setting the region homes the cursor on most terminals
    }

    int cursorTargetRow() const { return std::min(screen.cursorRow, terminal.rows - 1); }
    int cursorTargetColumn() const { return std::min(screen.cursorColumn, terminal.columns - 1); }

    void showCursor(bool finishing) {
        const int row = cursorTargetRow();
        const int column = cursorTargetColumn();
        if (screen.cursorShape == CursorShape::hidden && !finishing) {
            if (renderer.cursorVisible != false) *out += caps().cursorInvisible;
            renderer.cursorVisible = false;
            // Placed all the same: it stands where the next text goes while the run waits
            // (the closing pause) and shows from there at the end.
            moveTo(row, column);
            return;
        }
        moveTo(row, column);
        // At the end the user's own shape follows.
        if (screen.cursorShape == CursorShape::hidden || finishing) return;
        const bool restyled = renderer.cursorStyle != screen.cursorShape;
        if (caps().cursorShapes || caps().cursorVeryVisible.empty()) {
            if (renderer.cursorVisible != true) *out += caps().cursorNormal;
            if (caps().cursorShapes && restyled) *out += cursorStyleSequence(screen.cursorShape);
        } else if (renderer.cursorVisible != true || restyled) {
            // cvvis alone need not show a hidden cursor (screen's only changes its blinking):
            // the normal cursor first, then the very visible one for insert mode.
            *out += caps().cursorNormal;
            if (screen.cursorShape == CursorShape::block) *out += caps().cursorVeryVisible;
        }
        renderer.cursorVisible = true;
        renderer.cursorStyle = screen.cursorShape;
    }

    void composeAddressed(bool finishing) {
        // Where the drawing starts: once it is composed, the cursor may have to hide before it.
        const std::size_t drawingStart = out->size();
        if (!renderer.shownKnown || screen.clears != renderer.clearsShown ||
            renderer.shown.rows != screen.rows || renderer.shown.columns != screen.columns) {
            // Without a clear sequence every cell is drawn, as if none were known.
            const Cell blank = caps().clearScreen.empty() ? unknownCell : Cell{};
            if (renderer.shown.rows != screen.rows || renderer.shown.columns != screen.columns)
                renderer.shown = makeScreen(screen.rows, screen.columns);
            fillScreen(renderer.shown, blank);
            shownBlank = true;
            *out += caps().clearScreen;
            renderer.cursorRow = 0;
            renderer.cursorColumn = 0;
            renderer.cursorKnown = !caps().clearScreen.empty();
            renderer.shownKnown = true;
        } else {
            followScrolls();
        }
        renderer.scrollsShown = screen.scrolls;
        renderer.clearsShown = screen.clears;
        for (int row = 0; row < rows; ++row) drawRow(row);
        if (out->size() - drawingStart > largeUpdate && renderer.cursorVisible == true) {
            out->insert(drawingStart, caps().cursorInvisible);
            renderer.cursorVisible = false;
        }
        showCursor(finishing);
    }

    // Text in order for a terminal without cursor addressing.
    void streamTo(int row, int column) {
        if (row > renderer.cursorRow) {
            for (int i = renderer.cursorRow; i < row; ++i) *out += "\r\n";
            renderer.cursorRow = row;
            renderer.cursorColumn = 0;
        }
        if (row < renderer.cursorRow) return;
        if (column < renderer.cursorColumn) {
            *out += '\r';
            renderer.cursorColumn = 0;
        }
        for (int x = renderer.cursorColumn; x < column; ++x)
            appendGlyph(*out, cellAt(renderer.shown, row, x).code, terminal.utf8);
        renderer.cursorColumn = column;
        // A full row wraps by itself on a terminal with automatic margins.
        if (column >= terminal.columns && caps().autoMargins) {
            ++renderer.cursorRow;
            renderer.cursorColumn = 0;
        }
    }

    void composeStream(bool followCursor) {
        if (!renderer.shownKnown || screen.clears != renderer.clearsShown ||
            renderer.shown.rows != screen.rows || renderer.shown.columns != screen.columns) {
            // A new page: start it on a fresh line.
            if (renderer.shownKnown && renderer.cursorColumn != 0) *out += "\r\n";
            renderer.shown = makeScreen(screen.rows, screen.columns);
            renderer.cursorRow = 0;
            renderer.cursorColumn = 0;
            renderer.shownKnown = true;
        } else {
            const std::uint64_t count = screen.scrolls - renderer.scrollsShown;
            const std::uint64_t height = static_cast<std::uint64_t>(screen.rows);
            for (std::uint64_t i = 0; i < std::min(count, height); ++i)
                scrollUp(renderer.shown, screen.scrolledFirst, screen.scrolledLast, Cell{});
            renderer.cursorRow -= static_cast<int>(std::min(count, height));
        }
        renderer.scrollsShown = screen.scrolls;
        renderer.clearsShown = screen.clears;
        const int lastRow = std::min(rows, screen.rows - 1);  // the function-key line aside
        for (int row = std::max(renderer.cursorRow, 0); row < lastRow; ++row) {
            int first = -1;
            int last = -1;
            for (int column = 0; column < columns; ++column) {
                if (!differs(row, column)) continue;
                if (first < 0) first = column;
                last = column;
            }
            if (first < 0) continue;
            // Text is only ever written forward on this row.
            for (int x = first; x <= last; ++x) shownAt(row, x) = modelAt(row, x);
            streamTo(row, first);
            streamTo(row, last + 1);
        }
        if (followCursor) {
            streamTo(std::min(screen.cursorRow, lastRow - 1),
                     std::min(screen.cursorColumn, this->columns));
        }
    }
};

bool rowShowsText(const Screen& screen, int row) {
    const Cell* const cells = &cellAt(screen, row, 0);
    return std::any_of(cells, cells + screen.columns, [](Cell cell) { return !drawsBlank(cell); });
}

// The column the part shown follows: the cursor while it is shown for typing; while it is
// hidden (the closing pause, the return prompt) and at the end of the run, the last
// character before it on its row, or on the row above where that is shown (the result
// line, above the cursor during the pause).
int followedColumn(const Screen& model, bool finishing, bool rowAboveShown) {
    if (model.cursorShape != CursorShape::hidden && !finishing) return model.cursorColumn;
    const Cell* const row = &cellAt(model, model.cursorRow, 0);
    for (int column = std::min(model.cursorColumn, model.columns) - 1; column >= 0; --column)
        if (!drawsBlank(row[column])) return column;
    if (rowAboveShown) {
        const Cell* const above = row - model.columns;
        for (int column = model.columns - 1; column >= 0; --column)
            if (!drawsBlank(above[column])) return column;
    }
    return model.cursorColumn;
}

// What the terminal is to show: the model itself where the terminal is as large, else the
// part of it that `TerminalView` describes, placed afresh after a resize and moved only as
// the cursor needs. Where the part moved down with the model's text, or the model
// scrolled under it, the part counts the move as a scroll of its own.
const Screen& partShown(TerminalView& view, const Screen& model, const Terminal& terminal,
                        bool finishing) {
    if (terminal.rows >= model.rows && terminal.columns >= model.columns) {
        view.placed = false;
        return model;
    }
    const int lastRow = model.rows - 1;
    const bool fewerRows = terminal.rows < model.rows;
    const int rows = fewerRows ? terminal.rows : model.rows;
    const int columns = std::min(terminal.columns, model.columns);
    // One row at least is kept for the cursor's.
    const bool keyLine = fewerRows && rows >= 2 && rowShowsText(model, lastRow);
    const int scrollingRows = fewerRows ? rows - (keyLine ? 1 : 0) : model.rows;
    const bool sameSize = view.placed && view.cells.rows == rows && view.cells.columns == columns;
    const bool rowsKept =
        sameSize && view.scrollingRows == scrollingRows && view.keyLine == keyLine;

    int top = 0;
    if (fewerRows) {
        // The cursor stays in the scrolling area; the rows that end at its row, or those
        // shown already where the cursor went back up among them.
        const int cursorRow = std::min(model.cursorRow, lastRow - 1);
        top = cursorRow - scrollingRows + 1;
        if (rowsKept) top = std::clamp(view.top, top, cursorRow);
        top = std::clamp(top, 0, lastRow - scrollingRows);
    }
    int left = 0;
    if (terminal.columns < model.columns) {
        const int step = std::max(1, columns / 2);
        const int followed = followedColumn(model, finishing, model.cursorRow - 1 >= top);
        left = sameSize ? view.left : 0;
        while (followed < left) left -= step;
        while (followed >= left + columns) left += step;
        left = std::clamp(left, 0, model.columns - columns);
    }

    Screen& part = view.cells;
    if (rowsKept && left == view.left) {
        // The text shown moves up: as far as the part moved down, or with the model's
        // scrolling area where that holds the rows shown.
        const std::uint64_t modelScrolls = model.scrolls - view.modelScrolls;
        int shift = 0;
        int first = 0;
        int last = scrollingRows - 1;
        if (top > view.top && modelScrolls == 0) {
            shift = top - view.top;
        } else if (top == view.top && modelScrolls > 0 &&
                   modelScrolls < static_cast<std::uint64_t>(scrollingRows)) {
            shift = static_cast<int>(modelScrolls);
            first = std::max(model.scrolledFirst - top, 0);
            last = std::min(model.scrolledLast - top, scrollingRows - 1);
        }
        if (shift > 0 && first < last) {
            part.scrolls += static_cast<std::uint64_t>(shift);
            part.scrolledFirst = first;
            part.scrolledLast = last;
        }
    }
    if (!sameSize) {
        part.rows = rows;
        part.columns = columns;
        part.cells.resize(static_cast<std::size_t>(rows) * static_cast<std::size_t>(columns));
    }
    for (int row = 0; row < scrollingRows; ++row)
        std::copy_n(&cellAt(model, top + row, left), columns, rowBegin(part, row));
    if (keyLine) std::copy_n(&cellAt(model, lastRow, left), columns, rowBegin(part, rows - 1));
    part.cursorRow = std::clamp(model.cursorRow - top, 0, rows - 1);
    part.cursorColumn = std::clamp(model.cursorColumn - left, 0, columns - 1);
    part.cursorShape = model.cursorShape;
    part.clears = model.clears;
    view.placed = true;
    view.top = top;
    view.left = left;
    view.scrollingRows = scrollingRows;
    view.keyLine = keyLine;
    view.modelScrolls = model.scrolls;
    return part;
}

// An update composed into `out`, drawing the part of the model that fits the terminal.
Update updateOf(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                std::string* out) {
    return {renderer,
            screen,
            terminal,
            out,
            std::min(screen.rows, terminal.rows),
            std::min(screen.columns, terminal.columns)};
}

// An update starts with the text kept before a scroll; the buffer keeps the room it has.
void startUpdate(TerminalRenderer& renderer) {
    renderer.buffer.assign(renderer.pending);
    renderer.pending.clear();
}

}  // namespace

TerminalRenderer makeRenderer(TerminalCapabilities capabilities) {
    TerminalRenderer renderer;
    renderer.capabilities = std::move(capabilities);
    renderer.buffer.reserve(usualUpdate);
    return renderer;
}

void composeUpdate(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal) {
    startUpdate(renderer);
    if (renderer.capabilities.canPlaceCursor()) {
        const Screen& shown = partShown(renderer.view, screen, terminal, false);
        updateOf(renderer, shown, terminal, &renderer.buffer).composeAddressed(false);
    } else {
        updateOf(renderer, screen, terminal, &renderer.buffer).composeStream(true);
    }
    if (!renderer.buffer.empty()) renderer.started = true;
}

void keepTextBeforeScroll(TerminalRenderer& renderer, const Screen& screen,
                          const Terminal& terminal) {
    if (renderer.capabilities.canPlaceCursor()) return;
    Update update = updateOf(renderer, screen, terminal, &renderer.pending);
    update.composeStream(false);
}

void renderScreen(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                  const SystemCalls& sys) {
    // Asked for while an update is being written (a resize while the terminal is full):
    // the buffer is in use, and the redraw follows once it is written.
    if (renderer.writing) return;
    do {
        composeUpdate(renderer, screen, terminal);
        if (renderer.buffer.empty()) return;
        renderer.writing = true;
        const ssize_t written = writeAll(sys, terminal.fd, renderer.buffer.data(),
                                         renderer.buffer.size(), terminal.blocking);
        renderer.writing = false;
        // A terminal that cannot be written to has hung up; the hang-up ends the run.
        if (written < 0) {
            forgetShownScreen(renderer);
            return;
        }
    } while (!renderer.shownKnown);
}

void forgetShownScreen(TerminalRenderer& renderer) {
    // A text stream cannot be drawn again: what was written stays written.
    if (renderer.capabilities.canPlaceCursor()) renderer.shownKnown = false;
    renderer.view.placed = false;
    renderer.cursorKnown = false;
    renderer.cursorVisible.reset();
    renderer.cursorStyle.reset();
}

std::string cursorRestoreSequence(const TerminalRenderer& renderer) {
    if (!renderer.capabilities.canPlaceCursor()) return {};
    std::string sequence = renderer.capabilities.cursorShapes ? userCursorStyle : "";
    return sequence + renderer.capabilities.cursorNormal;
}

void holdCursorShape(TakeOverStack& stack, const TerminalRenderer& renderer,
                     const Terminal& terminal) {
    // Nothing to do but on a fatal fault: the last frame of every other ending puts it back.
    static constexpr Guard cursorShapeGuard{nullptr, nullptr, nullptr};
    holdTakeOver(stack, {&cursorShapeGuard, nullptr,
                         faultBytes(terminal.fd, cursorRestoreSequence(renderer))});
}

void finishRendering(TerminalRenderer& renderer, const Screen& screen, const Terminal& terminal,
                     const SystemCalls& sys) {
    // A stop that comes while an update is being written leaves the terminal as it is.
    if (renderer.writing) return;
    startUpdate(renderer);
    // A run that never drew (it ended before the dialogue began) leaves the terminal alone.
    const bool drawn = renderer.started || screen.clears > 0 ||
                       std::any_of(screen.cells.begin(), screen.cells.end(),
                                   [](Cell cell) { return !(cell == Cell{}); });
    if (!drawn) return;
    if (renderer.capabilities.canPlaceCursor()) {
        const Screen& shown = partShown(renderer.view, screen, terminal, true);
        updateOf(renderer, shown, terminal, &renderer.buffer).composeAddressed(true);
        const TerminalCapabilities& caps = renderer.capabilities;
        if (caps.cursorShapes) renderer.buffer += userCursorStyle;
        const bool veryVisible = !caps.cursorShapes && !caps.cursorVeryVisible.empty() &&
                                 renderer.cursorStyle == CursorShape::block;
        if (renderer.cursorVisible != true || veryVisible) renderer.buffer += caps.cursorNormal;
    } else {
        updateOf(renderer, screen, terminal, &renderer.buffer).composeStream(true);
    }
    renderer.cursorVisible.reset();
    renderer.cursorStyle.reset();
    if (renderer.buffer.empty()) return;
    renderer.writing = true;
    (void)writeAll(sys, terminal.fd, renderer.buffer.data(), renderer.buffer.size(),
                   terminal.blocking);
    renderer.writing = false;
}

}  // namespace bitrate
