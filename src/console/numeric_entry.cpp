// Numeric entry.
#include "console/numeric_entry.h"

#include <cassert>

#include "console/console_output.h"
#include "console/line_editor.h"
#include "console/number_scan.h"
#include "base/errors.h"
#include "base/messages.h"

namespace bitrate {
namespace {

void writeMessage(ConsoleState& console, MessageId id) {
    writeText(console, constantText(messageText(id)));
}

// The line end behind the user's Enter. With standard output redirected but the keyboard
// the console, the typed line stands on the screen, which moves to the next row as well.
void endTypedLine(ConsoleState& console) {
    writeLineEnd(console);
    if (!console.outputIsConsole && console.inputIsConsole) {
        setOutputPosition(console, {outputPosition(console).row, 1});
        lineFeed(console);
    }
}

// Converts the typed line into the entry's values. The errors of the conversion are
// answered here, and the line counts as rejected; everything else ends the run.
bool convertTypedLine(EntryState& entry, const EntryServices& services) {
    try {
        return convertItems(services.fpu, services.editor.line.text(), entry.descriptor,
                            entry.values);
    } catch (const RunTimeError& error) {
        writeLineEnd(services.console);
        writeMessage(services.console, error.id);
        return false;
    }
}

}  // namespace

void beginEntry(EntryState& entry, EntryServices services, const StringValue& prompt,
                EntryDescriptor descriptor) {
    assert(!entry.open);
    ConsoleState& console = services.console;
    entry.open = true;
    entry.prompt = prompt;
    entry.descriptor = descriptor;
    entry.values.assign(descriptor.itemCount(), 0);
    entry.nextValue = 0;

    for (;;) {
        writeText(console, entry.prompt);
        if ((descriptor.flags() & noQuestionMark) == 0) {
            writeChar(console, '?');
            writeChar(console, ' ');
        }
        readLine(services.editor, console, services.keyboard);
        if ((descriptor.flags() & noLineEnd) == 0) endTypedLine(console);

        if (convertTypedLine(entry, services)) {
            releaseIfTemporary(services.texts, entry.prompt);
            return;
        }
        writeLineEnd(console);
        writeMessage(console, MessageId::redoFromStart);
        writeLineEnd(console);
    }
}

void takeSingle(EntryState& entry, Single& variable) {
    assert(entry.open && entry.nextValue < entry.values.size());
    variable = entry.values[entry.nextValue++];
}

void endEntry(EntryState& entry) {
    entry.values.clear();
    entry.nextValue = 0;
    entry.open = false;
}

bool convertItems(const FpuBackend& fpu, std::string_view line, EntryDescriptor descriptor,
                  std::span<Single> values) {
    const std::size_t items = descriptor.itemCount();
    assert(values.size() == items);
    std::size_t p = 0;
    for (std::size_t item = 0; item < items; ++item) {
        assert(descriptor.itemType(item) == singleItem);
        const ConvertedSingle converted = convertSingleItem(fpu, line, p);
        values[item] = converted.value;
        p = skipBlanks(line, converted.end);
        const bool last = item + 1 == items;
        if (last) return p == line.size();
        if (p == line.size() || line[p] != ',') return false;
        ++p;
    }
    return true;
}

}  // namespace bitrate
