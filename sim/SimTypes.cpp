/*
 * Holds the fixed table of models the simulator can play, finds one by its --model option, and
 * names alignments for log text.
 */
#include "sim/SimTypes.h"

namespace prsim {

const std::vector<ModelInfo> &Models()
{
    // GS I 1 answers: 0x20 for the PALDO-100, 0x21 for the TAMRO10.
    static const std::vector<ModelInfo> models = {
        {"paldo-100", "PALDO-100", 0x20, 576, "4f9c", "3a0e"},
        {"tamro10", "TAMRO10", 0x21, 384, "4f9c", "0101"},
    };
    return models;
}

// The match is exact and case-sensitive; the returned pointer points into the function-local
// static table, which lives for the whole program.
const ModelInfo *FindModel(const std::string &option)
{
    for (const auto &m : Models())
        if (option == m.option)
            return &m;
    return nullptr;
}

const char *AlignName(Align a)
{
    switch (a) {
    case Align::Left: return "left";
    case Align::Center: return "center";
    case Align::Right: return "right";
    }
    // Reached only for a value outside the three enumerators.
    return "left";
}

} // namespace prsim
