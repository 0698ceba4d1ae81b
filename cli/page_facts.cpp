// page_facts.cpp - the inspect library's facts in words.
#include "page_facts.h"

#include <string_view>

#include <cstdio>
#include <cstring>


namespace ilbmcli {

std::string PrintableBytes(const uint8_t *bytes, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        if (bytes[i] >= 0x20 && bytes[i] < 0x7F) {
            text += char(bytes[i]);
        } else {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", unsigned(bytes[i]));
            text += escaped;
        }
    }
    return text;
}

std::string PrintableBytes(const std::string &bytes) {
    return PrintableBytes(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

IlbmPageFacts PageFactsOf(int fd, int32_t page) {
    IlbmPageFacts facts;
    if (IlbmInspectPage(fd, page, &facts) != FLT_SUCCESS) {
        std::memset(&facts, 0, sizeof facts);
        facts.colourMapEntries = -1;
    }
    return facts;
}

std::string DisplayModeNames(uint32_t mode) {
    static const struct {
        uint32_t bit;
        const char *name;
    } kBits[] = {
        {ILBM_MODE_HAM, "HAM"},           {ILBM_MODE_EXTRA_HALFBRITE, "EHB"},
        {ILBM_MODE_HIRES, "HIRES"},       {ILBM_MODE_SUPERHIRES, "SUPERHIRES"},
        {ILBM_MODE_LACE, "LACE"},         {ILBM_MODE_DOUBLESCAN, "DOUBLESCAN"},
        {ILBM_MODE_DUALPF, "DUALPF"},     {ILBM_MODE_PFBA, "PFBA"},
        {ILBM_MODE_SPRITES, "SPRITES"},   {ILBM_MODE_VP_HIDE, "VP_HIDE"},
        {ILBM_MODE_GENLOCK_VIDEO, "GENLOCK_VIDEO"}, {ILBM_MODE_GENLOCK_AUDIO, "GENLOCK_AUDIO"},
    };
    std::string names;
    for (const auto &b : kBits) {
        if ((mode & b.bit) == 0) continue;
        if (!names.empty()) names += ',';
        names += b.name;
    }
    return names;
}

std::string DisplayModeWords(const IlbmPageFacts &facts) {
    if (!facts.hasDisplayMode) return "none (no CAMG chunk)";
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%X", unsigned(facts.displayMode));
    std::string words = hex;
    std::string names = DisplayModeNames(facts.displayMode);
    for (size_t at = 0; (at = names.find(',', at)) != std::string::npos; at += 2)
        names.replace(at, 1, ", ");
    const char *monitor = IlbmMonitorName(facts.displayMode);
    if (!names.empty() || monitor != nullptr) words += ":";
    if (!names.empty()) words += " " + names;
    if (monitor != nullptr) words += std::string(names.empty() ? " " : "; ") + monitor + " monitor";
    return words;
}

std::string TextsOf(const IlbmPageFacts &facts, const char *id, bool *found,
                    const std::string &separator, bool printable) {
    std::string text;
    *found = false;
    const int32_t kept = facts.textCount < ILBM_INSPECT_MAX_TEXTS ? facts.textCount
                                                                   : ILBM_INSPECT_MAX_TEXTS;
    for (int32_t i = 0; i < kept; ++i) {
        if (std::strcmp(facts.texts[i].id, id) != 0) continue;
        if (*found) text += separator;
        *found = true;
        std::string one = facts.texts[i].text;
        while (!one.empty() && (one.back() == '\0' || one.back() == '\n')) one.pop_back();
        text += printable ? PrintableBytes(one) : one;
    }
    return text;
}

std::string OtherChunks(const IlbmPageFacts &facts, const std::string &separator,
                        bool withTexts) {
    std::string list;
    const int32_t kept = facts.otherCount < ILBM_INSPECT_MAX_OTHERS ? facts.otherCount
                                                                     : ILBM_INSPECT_MAX_OTHERS;
    for (int32_t i = 0; i < kept; ++i) {
        const std::string_view id(facts.others[i], 4);
        if (!withTexts && (id == "NAME" || id == "AUTH" || id == "ANNO" || id == "(c) ")) continue;
        if (!list.empty()) list += separator;
        list += PrintableBytes(reinterpret_cast<const uint8_t *>(facts.others[i]), 4);
    }
    if (facts.otherCount > kept) list += separator + "...";
    return list;
}

}  // namespace ilbmcli
