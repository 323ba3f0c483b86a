/*
 * Holds the action rows as a compile-time array and serves them as a vector copied on the first
 * call. Bindings refer to a row by its position, and midiActionIndex turns a stored id back into
 * that position. MidiManager reads the kind to choose how a message is taught and decoded, and the
 * per-deck flag to decide whether the deck counts when bindings are compared. The header's
 * constants point into this order (pitch 28, SHIFT 40, script claims 51 to 121), so a row inserted
 * in the middle would leave them on the wrong rows.
 */
#include "midi/midi_actions.h"

namespace zol {

namespace {

// A Button can be taught by a note-on or by a control change at 127, and its commands carry only
// the pressed state. The other two kinds are taught by control changes alone.
constexpr MidiActionKind B = MidiActionKind::Button;
// Only Absolute rows join two control changes into one 14-bit value. A single 7-bit message is
// divided by 127, so data 127 gives 1.0 and data 0 gives 0.0, before any inversion.
constexpr MidiActionKind A = MidiActionKind::Absolute;
// Relative rows yield signed ticks instead of a position, decoded by the binding's relMode: with
// mode 0, data 66 is +2 and data 62 is -2.
constexpr MidiActionKind R = MidiActionKind::Relative;
// Deck A and deck B each keep their own binding of such a row, so learning "play" for deck B
// leaves the one for deck A in place.
constexpr bool D = true;   // per deck
// The deck is ignored when bindings of such a row are looked up, replaced or removed. Learning
// "crossfader" again replaces its earlier binding in the same SHIFT layer, whichever deck it was
// learned with.
constexpr bool G = false;  // global

// Part of the file format: rows are never reordered, ids never respelt (77 and 78 keep theirs).
constexpr MidiAction kActions[kMidiActionCount] = {
    // Decks, mixer, library and jog wheels.
    {"play", "Reproducir / pausa", B, D},
    {"cue", "CUE", B, D},
    {"sync", "SYNC", B, D},
    {"pfl", "Preescucha (auriculares)", B, D},
    {"hot1", "Hot cue 1", B, D},
    {"hot2", "Hot cue 2", B, D},
    {"hot3", "Hot cue 3", B, D},
    {"hot4", "Hot cue 4", B, D},
    {"hot5", "Hot cue 5", B, D},
    {"hot6", "Hot cue 6", B, D},
    {"hot7", "Hot cue 7", B, D},
    {"hot8", "Hot cue 8", B, D},
    {"loopin", "Loop: entrada", B, D},
    {"loopout", "Loop: salida", B, D},
    {"loop4", "Loop automático 4 pulsos", B, D},
    {"loophalf", "Loop: mitad", B, D},
    {"loopdouble", "Loop: doble", B, D},
    {"loopexit", "Loop: salir", B, D},
    {"bendup", "Empujar tempo +", B, D},
    {"benddown", "Empujar tempo -", B, D},
    {"load", "Cargar pista seleccionada", B, D},
    {"fxon", "Efecto activado", B, D},
    {"volume", "Volumen de canal", A, D},
    {"gain", "Ganancia", A, D},
    {"eqhigh", "EQ agudos", A, D},
    {"eqmid", "EQ medios", A, D},
    {"eqlow", "EQ graves", A, D},
    {"filter", "Filtro", A, D},
    {"pitch", "Pitch (fader de tempo)", A, D},
    {"fxamount", "Cantidad de efecto", A, D},
    {"jog", "Jog: aro exterior (empuje)", R, D},
    {"crossfader", "Crossfader", A, G},
    {"master", "Volumen master", A, G},
    {"hpvol", "Volumen auriculares", A, G},
    {"hpmix", "Mezcla auriculares", A, G},
    {"browse", "Navegar biblioteca (rueda)", R, G},
    {"browseup", "Biblioteca: subir", B, G},
    {"browsedown", "Biblioteca: bajar", B, G},
    {"jogtouch", "Jog: tocar el plato", B, D},
    {"jogscratch", "Jog: girar el plato (scratch)", R, D},
    {"shift", "SHIFT", B, G},
    {"reloop", "Reloop", B, D},
    {"browseload", "Biblioteca: cargar en plato libre", B, G},
    {"slip", "Slip", B, D},
    {"reverse", "Reverse (fijo)", B, D},
    {"reversehold", "Reverse (mantener)", B, D},
    {"rollquarter", "Roll 1/4 (mantener)", B, D},
    {"rollone", "Roll 1 pulso (mantener)", B, D},
    {"backspin", "Backspin", B, D},
    {"brake", "Freno de vinilo", B, D},
    {"vinyl", "Modo vinilo", B, D},
    // Effects rack, instruments and sampler pads.
    {"rackfxoff", "Rack: EFECTOS OFF", B, G},
    {"rackmacro", "Rack: macro", A, G},
    {"rackxyx", "Rack: pad XY eje X", A, G},
    {"rackxyy", "Rack: pad XY eje Y", A, G},
    {"rackxytouch", "Rack: pad XY tocar (mantener)", B, G},
    {"rackxyhold", "Rack: pad XY HOLD", B, G},
    {"rackslot1", "Rack: ranura 1 encender", B, G},
    {"rackslot2", "Rack: ranura 2 encender", B, G},
    {"rackslot3", "Rack: ranura 3 encender", B, G},
    {"rackslot4", "Rack: ranura 4 encender", B, G},
    {"rackamt1", "Rack: ranura 1 intensidad", A, G},
    {"rackamt2", "Rack: ranura 2 intensidad", A, G},
    {"rackamt3", "Rack: ranura 3 intensidad", A, G},
    {"rackamt4", "Rack: ranura 4 intensidad", A, G},
    {"rackmix1", "Rack: ranura 1 mezcla", A, G},
    {"rackmix2", "Rack: ranura 2 mezcla", A, G},
    {"rackmix3", "Rack: ranura 3 mezcla", A, G},
    {"rackmix4", "Rack: ranura 4 mezcla", A, G},
    {"rackreturn", "Rack: retorno de efectos", A, G},
    {"rackisoon", "Rack: aislador encender", B, G},
    {"rackisolow", "Rack: aislador graves", A, G},
    {"rackisomid", "Rack: aislador medios", A, G},
    {"rackisohigh", "Rack: aislador agudos", A, G},
    {"rackkilllow", "Rack: aislador corte de graves", B, G},
    {"rackkillmid", "Rack: aislador corte de medios", B, G},
    {"rackkillhigh", "Rack: aislador corte de agudos", B, G},
    {"rackloprec", "Rack: loop grabar", B, G},
    {"racklopplay", "Rack: loop reproducir / parar", B, G},
    {"rackloopdub", "Rack: loop sobregrabar", B, G},
    {"rackloopundo", "Rack: loop deshacer capa", B, G},
    {"rackloopclear", "Rack: loop borrar", B, G},
    {"rackloopvol", "Rack: loop volumen", A, G},
    {"rackpresetnext", "Rack: preset siguiente", B, G},
    {"rackpresetprev", "Rack: preset anterior", B, G},
    {"rackdrumplay", "Caja de ritmos: tocar / parar", B, G},
    {"rackbassplay", "Bajo: tocar / parar", B, G},
    {"rackdrumpat", "Caja de ritmos: patrón siguiente", B, G},
    {"rackpad1", "Sampler: pad 1", B, G},
    {"rackpad2", "Sampler: pad 2", B, G},
    {"rackpad3", "Sampler: pad 3", B, G},
    {"rackpad4", "Sampler: pad 4", B, G},
    {"rackpad5", "Sampler: pad 5", B, G},
    {"rackpad6", "Sampler: pad 6", B, G},
    {"rackpad7", "Sampler: pad 7", B, G},
    {"rackpad8", "Sampler: pad 8", B, G},
    {"rackpad9", "Sampler: pad 9", B, G},
    {"rackpad10", "Sampler: pad 10", B, G},
    {"rackpad11", "Sampler: pad 11", B, G},
    {"rackpad12", "Sampler: pad 12", B, G},
    {"rackpad13", "Sampler: pad 13", B, G},
    {"rackpad14", "Sampler: pad 14", B, G},
    {"rackpad15", "Sampler: pad 15", B, G},
    {"rackpad16", "Sampler: pad 16", B, G},
    // Removing effects.
    {"quitarefectos", "Quitar todos los efectos y filtros", B, G},
    {"quitarefectosplato", "Quitar los efectos del plato", B, D},
    // Stems.
    {"stemvocalmute", "Stems: activar/silenciar VOZ (Pad 1)", B, D},
    {"stemdrumsmute", "Stems: activar/silenciar BATERÍA (Pad 2)", B, D},
    {"stembassmute", "Stems: activar/silenciar BAJO (Pad 3)", B, D},
    {"steminstmute", "Stems: activar/silenciar INSTRUMENTOS (Pad 4)", B, D},
    {"stemvocalvol", "Stems: volumen VOZ", A, D},
    {"stemdrumsvol", "Stems: volumen BATERÍA", A, D},
    {"stembassvol", "Stems: volumen BAJO", A, D},
    {"steminstvol", "Stems: volumen INSTRUMENTOS", A, D},
    {"stemvocalfx", "Stems: efecto VOZ", A, D},
    {"stemdrumsfx", "Stems: efecto BATERÍA", A, D},
    {"stembassfx", "Stems: efecto BAJO", A, D},
    {"steminstfx", "Stems: efecto INSTRUMENTOS", A, D},
    // Key and quantize.
    {"keyup", "Tono: subir +1 semitono", B, D},
    {"keydown", "Tono: bajar -1 semitono", B, D},
    {"keyreset", "Tono: restablecer a 0", B, D},
    {"quantize", "Cuantizar (Q) encender/apagar", B, D},
};

} // namespace

// The reference stays valid until the program's static objects are destroyed, and the table never
// changes size, so pointers to its rows can be kept while it lives.
const std::vector<MidiAction>& midiActions() {
    // C++ runs this initialisation once even if several threads make the first call together. The
    // copy takes only the pointers to the string literals, not the text. The array's length is
    // kMidiActionCount: a surplus row would not compile, while a missing one would leave a null id
    // that midiActionIndex cannot compare.
    static const std::vector<MidiAction> table(std::begin(kActions), std::end(kActions));
    return table;
}

// A linear scan that returns the first match, so ids must be unique or the later row could not be
// reached by name. "cue" gives 1, "Cue" gives -1.
int32_t midiActionIndex(std::string_view id) {
    const auto& table = midiActions();
    for (size_t i = 0; i < table.size(); ++i)
        if (id == table[i].id) return static_cast<int32_t>(i);
    // -1 fails isMidiAction, so a caller can test the result with that before using it as an
    // index.
    return -1;
}

} // namespace zol
