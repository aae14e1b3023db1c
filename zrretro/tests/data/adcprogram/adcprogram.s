; ADC in its eight addressing modes, then TAX, for the 6510 model's tests.
; The test sets X to 4 and Y to $10 and starts at $0200 with A and the
; flags clear; after the nine steps A is $DE with N and V set.
;
; Assembled into the 4 KB RAM image adcprogram.bin with Debian's cc65:
;   ca65 -o adcprogram.o adcprogram.s
;   ld65 -C adcprogram.cfg -o adcprogram.bin adcprogram.o

        .setcpu "6502"

        .segment "ZP": zeropage
zp_byte:    .byte $11               ; $10
            .res 3
zp_x_byte:  .byte $22               ; $14, zp_byte,X
            .res $0B
zp_x_ptr:   .word abs_data + $20    ; $20, pointer of (zp_x_ptr - 4,X)
            .res $0E
zp_y_ptr:   .word ind_base          ; $30, pointer of (zp_y_ptr),Y

        .segment "ABS"
abs_data:   .byte $33               ; $0300
            .res 3
            .byte $44               ; $0304, abs_data,X
            .res $0B
            .byte $55               ; $0310, abs_data,Y
            .res $0F
            .byte $66               ; $0320, through zp_x_ptr

        .segment "IND"
ind_base = $0400
            .byte $77               ; $0410, ind_base + Y

        .segment "CODE"
        adc #$01                ; $01
        adc zp_byte             ; $12
        adc zp_byte,x           ; $34
        adc abs_data            ; $67
        adc abs_data,x          ; $AB: N V
        adc abs_data,y          ; $00: Z C
        adc (zp_x_ptr - 4,x)    ; $67, the carry added
        adc (zp_y_ptr),y        ; $DE: N V
        tax                     ; XR = $DE: N
end:                            ; $0214
