object fIOPreviews: TfIOPreviews
  BorderIcons = [biSystemMenu]
  BorderStyle = bsSizeable
  Caption = 'Parameter Preview'
  ClientWidth = 540
  ClientHeight = 433
  Font.Height = -11
  Font.Name = 'Tahoma'
  Position = poScreenCenter
  ShowHint = True
  object Image1: TImage
    Left = 0
    Top = 0
    Width = 540
    Height = 433
    Align = alClient
  end
  object lblSource: TLabel
    Left = 10
    Top = 7
    Caption = 'Original:'
  end
  object lblPreview: TLabel
    Left = 227
    Top = 7
    Caption = 'Result:'
  end
  object pxnSource: TPixoranView
    Left = 10
    Top = 23
    Width = 206
    Height = 140
  end
  object pxnPreview: TPixoranView
    Left = 227
    Top = 23
    Width = 206
    Height = 140
  end
  object pbrPreview: TProgressBar
    Left = 10
    Top = 167
    Width = 423
    Height = 10
    Visible = False
  end
  object PageControl1: TPageControl
    Left = 10
    Top = 180
    Width = 423
    Height = 217
    ActivePage = TabSheetJPEG1
    HotTrack = True
    object TabSheetJPEG1: TTabSheet
      Caption = 'JPEG'
      object Label23: TLabel
        Left = 16
        Top = 9
        Caption = 'Quality:'
      end
      object Edit22: TEdit
        Left = 77
        Top = 5
        Width = 33
        Height = 21
        Text = '80'
      end
      object TrackBar13: TTrackBar
        Left = 128
        Top = 4
        Width = 275
        Height = 33
        Max = 100
        Frequency = 5
      end
      object GroupBox5: TGroupBox
        Left = 8
        Top = 43
        Width = 399
        Height = 89
        Caption = 'Advanced'
        object Label26: TLabel
          Left = 8
          Top = 21
          Caption = 'DCT method:'
        end
        object ComboBox1: TComboBox
          Left = 109
          Top = 17
          Width = 121
          Height = 21
          Style = csDropDownList
          Items.Strings = (
      'ISlow'
      'IFast'
      'Float')
        end
        object Label27: TLabel
          Left = 8
          Top = 49
          Caption = 'Smoothing:'
        end
        object Edit23: TEdit
          Left = 109
          Top = 45
          Width = 37
          Height = 21
          Text = '0'
        end
        object UpDown11: TUpDown
          Associate = Edit23
          Max = 100
        end
        object Label57: TLabel
          Left = 236
          Top = 21
          Caption = 'Photometric:'
        end
        object ComboBox13: TComboBox
          Left = 307
          Top = 17
          Width = 85
          Height = 21
          Style = csDropDownList
          Items.Strings = (
      'RGB'
      'GrayScale'
      'YCbCr'
      'CMYK'
      'YCbCrK')
        end
        object CheckBox2: TCheckBox
          Left = 263
          Top = 44
          Width = 130
          Height = 17
          Caption = 'Optimal Huffman'
        end
        object CheckBox3: TCheckBox
          Left = 263
          Top = 63
          Width = 130
          Height = 17
          Caption = 'Progressive'
        end
      end
      object lblJPEG1OrigCap: TLabel
        Left = 16
        Top = 141
        Caption = 'Original size:'
      end
      object lblJPEG1Orig: TLabel
        Left = 120
        Top = 141
        Caption = '---'
      end
      object lblJPEG1CompCap: TLabel
        Left = 16
        Top = 157
        Caption = 'Compressed size:'
      end
      object lblJPEG1Comp: TLabel
        Left = 120
        Top = 157
        Caption = '---'
      end
    end
    object TabSheetJPEG2: TTabSheet
      Caption = 'JPEG'
      object Label72: TLabel
        Left = 16
        Top = 9
        Caption = 'Quality:'
      end
      object Edit16: TEdit
        Left = 77
        Top = 5
        Width = 33
        Height = 21
        Text = '80'
      end
      object TrackBar2: TTrackBar
        Left = 128
        Top = 4
        Width = 275
        Height = 33
        Max = 100
        Frequency = 5
      end
      object lblJPEGDesc: TLabel
        Left = 16
        Top = 61
        Caption = 'Original size:'
      end
      object lblJPEG2Orig: TLabel
        Left = 120
        Top = 61
        Caption = '---'
      end
      object lblJPEGInfo: TLabel
        Left = 16
        Top = 77
        Caption = 'Compressed size:'
      end
      object lblJPEG2Comp: TLabel
        Left = 120
        Top = 77
        Caption = '---'
      end
    end
    object TabSheetTIFF1: TTabSheet
      Caption = 'TIFF'
      object Label5: TLabel
        Left = 15
        Top = 9
        Caption = 'Compression:'
      end
      object ComboBox2: TComboBox
        Left = 95
        Top = 5
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'Uncompressed'
      'CCITT1D'
      'G3Fax1D'
      'G3Fax2D'
      'G4Fax'
      'LZW'
      'JPEG'
      'Packbits'
      'ZIP')
      end
      object Label6: TLabel
        Left = 236
        Top = 9
        Caption = 'Image index:'
      end
      object Edit1: TEdit
        Left = 324
        Top = 5
        Width = 50
        Height = 21
        Text = '0'
      end
      object UpDown1: TUpDown
        Associate = Edit1
        Max = 1000
      end
      object Label7: TLabel
        Left = 15
        Top = 34
        Caption = 'Photometric:'
      end
      object ComboBox3: TComboBox
        Left = 95
        Top = 30
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'WhiteIsZero/Gray'
      'BlackIsZero/Gray'
      'RGB'
      'RGBPalette'
      'TransPMask'
      'CMYK'
      'YCbCr'
      'CIELab')
      end
      object Label19: TLabel
        Left = 236
        Top = 34
        Caption = 'Colors:'
      end
      object ComboBox4: TComboBox
        Left = 324
        Top = 30
        Width = 77
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '16'
      '256'
      '65,536'
      '16M')
      end
      object GroupBox1: TGroupBox
        Left = 8
        Top = 56
        Width = 401
        Height = 93
        Caption = 'Document Info'
        object Label12: TLabel
          Left = 8
          Top = 20
          Caption = 'Name:'
        end
        object Edit4: TEdit
          Left = 68
          Top = 16
          Width = 105
          Height = 21
          Text = ''
        end
        object Label13: TLabel
          Left = 182
          Top = 20
          Caption = 'Description:'
        end
        object Edit5: TEdit
          Left = 251
          Top = 16
          Width = 140
          Height = 21
          Text = ''
        end
        object Label14: TLabel
          Left = 8
          Top = 44
          Caption = 'Page name:'
        end
        object Edit6: TEdit
          Left = 97
          Top = 40
          Width = 76
          Height = 21
          Text = ''
        end
        object Label15: TLabel
          Left = 182
          Top = 44
          Caption = 'Page number:'
        end
        object Edit7: TEdit
          Left = 292
          Top = 40
          Width = 36
          Height = 21
          Text = '0'
        end
        object Label16: TLabel
          Left = 334
          Top = 44
          Caption = 'of'
        end
        object Edit8: TEdit
          Left = 357
          Top = 40
          Width = 34
          Height = 21
          Text = '0'
        end
        object Label8: TLabel
          Left = 8
          Top = 68
          Caption = 'Horz. Position (inch):'
        end
        object Edit2: TEdit
          Left = 124
          Top = 64
          Width = 49
          Height = 21
          Text = '0'
        end
        object Label10: TLabel
          Left = 182
          Top = 68
          Caption = 'Vert. Position (inch):'
        end
        object Edit3: TEdit
          Left = 292
          Top = 64
          Width = 99
          Height = 21
          Text = '0'
        end
      end
      object lblTIFF1OrigCap: TLabel
        Left = 16
        Top = 153
        Caption = 'Original size:'
      end
      object lblTIFF1Orig: TLabel
        Left = 120
        Top = 153
        Caption = '---'
      end
      object lblTIFF1CompCap: TLabel
        Left = 16
        Top = 169
        Caption = 'Compressed size:'
      end
      object lblTIFF1Comp: TLabel
        Left = 120
        Top = 169
        Caption = '---'
      end
    end
    object TabSheetTIFF2: TTabSheet
      Caption = 'TIFF'
      object Label81: TLabel
        Left = 15
        Top = 11
        Caption = 'Compression:'
      end
      object ComboBox16: TComboBox
        Left = 95
        Top = 7
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'Uncompressed'
      'CCITT1D'
      'G3Fax1D'
      'G3Fax2D'
      'G4Fax'
      'LZW'
      'JPEG'
      'Packbits'
      'ZIP')
      end
      object Label82: TLabel
        Left = 15
        Top = 36
        Caption = 'Colors:'
      end
      object ComboBox17: TComboBox
        Left = 95
        Top = 32
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      '2'
      '16'
      '256'
      '16M')
      end
      object lblTIFF2OrigCap: TLabel
        Left = 16
        Top = 61
        Caption = 'Original size:'
      end
      object lblTIFF2Orig: TLabel
        Left = 120
        Top = 61
        Caption = '---'
      end
      object lblTIFF2CompCap: TLabel
        Left = 16
        Top = 77
        Caption = 'Compressed size:'
      end
      object lblTIFF2Comp: TLabel
        Left = 120
        Top = 77
        Caption = '---'
      end
    end
    object TabSheetGIF1: TTabSheet
      Caption = 'GIF'
      object Label21: TLabel
        Left = 30
        Top = 9
        Caption = 'Colors:'
      end
      object ComboBox5: TComboBox
        Left = 101
        Top = 5
        Width = 80
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '4'
      '8'
      '16'
      '32'
      '64'
      '128'
      '256')
      end
      object Label20: TLabel
        Left = 216
        Top = 9
        Caption = 'Image index:'
      end
      object Edit9: TEdit
        Left = 319
        Top = 5
        Width = 50
        Height = 21
        Text = '0'
      end
      object UpDown2: TUpDown
        Associate = Edit9
        Max = 1000
      end
      object CheckBox4: TCheckBox
        Left = 28
        Top = 30
        Width = 150
        Height = 17
        Caption = 'Transparent'
      end
      object Label34: TLabel
        Left = 216
        Top = 32
        Caption = 'Transparent color:'
      end
      object btnGIFTransparentColor: TPXColorButton
        Left = 319
        Top = 30
        Width = 34
        Height = 17
      end
      object CheckBox5: TCheckBox
        Left = 28
        Top = 53
        Width = 150
        Height = 17
        Caption = 'Interlaced'
      end
      object Label35: TLabel
        Left = 216
        Top = 55
        Caption = 'Background:'
      end
      object btnGIFBackground: TPXColorButton
        Left = 319
        Top = 53
        Width = 34
        Height = 17
      end
      object GroupBox2: TGroupBox
        Left = 16
        Top = 74
        Width = 385
        Height = 73
        Caption = 'Advanced'
        object Label31: TLabel
          Left = 14
          Top = 20
          Caption = 'Horz. Position:'
        end
        object Edit10: TEdit
          Left = 94
          Top = 16
          Width = 60
          Height = 21
          Text = '0'
        end
        object Label32: TLabel
          Left = 15
          Top = 48
          Caption = 'Vert. Position:'
        end
        object Edit11: TEdit
          Left = 94
          Top = 44
          Width = 60
          Height = 21
          Text = '0'
        end
        object Label33: TLabel
          Left = 202
          Top = 20
          Caption = 'Delay time:'
        end
        object Edit12: TEdit
          Left = 286
          Top = 16
          Width = 50
          Height = 21
          Text = '0'
        end
        object Label36: TLabel
          Left = 340
          Top = 20
          Caption = '1/100 s'
        end
      end
      object lblGIF1OrigCap: TLabel
        Left = 16
        Top = 153
        Caption = 'Original size:'
      end
      object lblGIF1Orig: TLabel
        Left = 120
        Top = 153
        Caption = '---'
      end
      object lblGIF1CompCap: TLabel
        Left = 16
        Top = 169
        Caption = 'Compressed size:'
      end
      object lblGIF1Comp: TLabel
        Left = 120
        Top = 169
        Caption = '---'
      end
    end
    object TabSheetGIF2: TTabSheet
      Caption = 'GIF'
      object Label87: TLabel
        Left = 15
        Top = 12
        Caption = 'Colors:'
      end
      object ComboBox18: TComboBox
        Left = 85
        Top = 8
        Width = 80
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '4'
      '8'
      '16'
      '32'
      '64'
      '128'
      '256')
      end
      object lblGIF2OrigCap: TLabel
        Left = 16
        Top = 61
        Caption = 'Original size:'
      end
      object lblGIF2Orig: TLabel
        Left = 120
        Top = 61
        Caption = '---'
      end
      object lblGIF2CompCap: TLabel
        Left = 16
        Top = 77
        Caption = 'Compressed size:'
      end
      object lblGIF2Comp: TLabel
        Left = 120
        Top = 77
        Caption = '---'
      end
    end
    object TabSheetBMP1: TTabSheet
      Caption = 'BMP'
      object Label37: TLabel
        Left = 16
        Top = 13
        Caption = 'Compression:'
      end
      object ComboBox6: TComboBox
        Left = 96
        Top = 9
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'Uncompressed'
      'RLE')
      end
      object Label38: TLabel
        Left = 16
        Top = 41
        Caption = 'Colors:'
      end
      object ComboBox7: TComboBox
        Left = 96
        Top = 37
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '16'
      '256'
      '16M'
      '16M (32bit)')
      end
      object lblBMP1OrigCap: TLabel
        Left = 16
        Top = 141
        Caption = 'Original size:'
      end
      object lblBMP1Orig: TLabel
        Left = 120
        Top = 141
        Caption = '---'
      end
      object lblBMP1CompCap: TLabel
        Left = 16
        Top = 157
        Caption = 'Compressed size:'
      end
      object lblBMP1Comp: TLabel
        Left = 120
        Top = 157
        Caption = '---'
      end
    end
    object TabSheetPCX1: TTabSheet
      Caption = 'PCX'
      object Label43: TLabel
        Left = 16
        Top = 13
        Caption = 'Compression:'
      end
      object ComboBox8: TComboBox
        Left = 96
        Top = 9
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'Uncompressed'
      'RLE')
      end
      object Label44: TLabel
        Left = 16
        Top = 41
        Caption = 'Colors:'
      end
      object ComboBox9: TComboBox
        Left = 96
        Top = 37
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '16'
      '256'
      '16M')
      end
      object lblPCX1OrigCap: TLabel
        Left = 16
        Top = 141
        Caption = 'Original size:'
      end
      object lblPCX1Orig: TLabel
        Left = 120
        Top = 141
        Caption = '---'
      end
      object lblPCX1CompCap: TLabel
        Left = 16
        Top = 157
        Caption = 'Compressed size:'
      end
      object lblPCX1Comp: TLabel
        Left = 120
        Top = 157
        Caption = '---'
      end
    end
    object TabSheetPNG1: TTabSheet
      Caption = 'PNG'
      object Label49: TLabel
        Left = 16
        Top = 13
        Caption = 'Colors:'
      end
      object ComboBox10: TComboBox
        Left = 96
        Top = 9
        Width = 100
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '256'
      '16M')
      end
      object Label54: TLabel
        Left = 216
        Top = 13
        Caption = 'Background:'
      end
      object btnPNGBackground: TPXColorButton
        Left = 311
        Top = 11
        Width = 34
        Height = 17
      end
      object GroupBox3: TGroupBox
        Left = 8
        Top = 42
        Width = 394
        Height = 74
        Caption = 'Advanced'
        object Label55: TLabel
          Left = 10
          Top = 21
          Caption = 'Filter:'
        end
        object ComboBox11: TComboBox
          Left = 88
          Top = 17
          Width = 90
          Height = 21
          Style = csDropDownList
          Items.Strings = (
      'None'
      'Sub'
      'Paeth')
        end
        object Label56: TLabel
          Left = 195
          Top = 21
          Caption = 'Compression:'
        end
        object ComboBox12: TComboBox
          Left = 272
          Top = 17
          Width = 90
          Height = 21
          Style = csDropDownList
          Items.Strings = (
      'None'
      '1'
      '2'
      '3'
      '4'
      '5'
      '6'
      '7'
      '8'
      'Max')
        end
        object CheckBox6: TCheckBox
          Left = 10
          Top = 47
          Width = 150
          Height = 17
          Caption = 'Interlaced'
        end
      end
      object lblPNG1OrigCap: TLabel
        Left = 16
        Top = 141
        Caption = 'Original size:'
      end
      object lblPNG1Orig: TLabel
        Left = 120
        Top = 141
        Caption = '---'
      end
      object lblPNG1CompCap: TLabel
        Left = 16
        Top = 157
        Caption = 'Compressed size:'
      end
      object lblPNG1Comp: TLabel
        Left = 120
        Top = 157
        Caption = '---'
      end
    end
    object TabSheetTGA1: TTabSheet
      Caption = 'TGA'
      object Label62: TLabel
        Left = 16
        Top = 13
        Caption = 'Colors:'
      end
      object ComboBox14: TComboBox
        Left = 96
        Top = 9
        Width = 100
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'B/W'
      '256'
      '16M')
      end
      object Label63: TLabel
        Left = 216
        Top = 13
        Caption = 'Background:'
      end
      object btnTGABackground: TPXColorButton
        Left = 311
        Top = 11
        Width = 34
        Height = 17
      end
      object CheckBox1: TCheckBox
        Left = 14
        Top = 36
        Width = 150
        Height = 17
        Caption = 'Compression'
      end
      object Label64: TLabel
        Left = 16
        Top = 66
        Caption = 'Name:'
      end
      object Edit13: TEdit
        Left = 95
        Top = 62
        Width = 298
        Height = 21
        Text = ''
      end
      object Label65: TLabel
        Left = 16
        Top = 95
        Caption = 'Description:'
      end
      object Edit14: TEdit
        Left = 95
        Top = 91
        Width = 298
        Height = 21
        Text = ''
      end
      object lblTGA1OrigCap: TLabel
        Left = 16
        Top = 141
        Caption = 'Original size:'
      end
      object lblTGA1Orig: TLabel
        Left = 120
        Top = 141
        Caption = '---'
      end
      object lblTGA1CompCap: TLabel
        Left = 16
        Top = 157
        Caption = 'Compressed size:'
      end
      object lblTGA1Comp: TLabel
        Left = 120
        Top = 157
        Caption = '---'
      end
    end
    object TabSheetJ20001: TTabSheet
      Caption = 'JPEG2000'
      object Label66: TLabel
        Left = 11
        Top = 11
        Caption = 'Rate:'
      end
      object Edit15: TEdit
        Left = 82
        Top = 7
        Width = 40
        Height = 21
        Text = '1000'
      end
      object TrackBar1: TTrackBar
        Left = 128
        Top = 6
        Width = 275
        Height = 33
        Max = 1000
        Frequency = 20
      end
      object Label71: TLabel
        Left = 11
        Top = 45
        Caption = 'Photometric:'
      end
      object ComboBox15: TComboBox
        Left = 82
        Top = 41
        Width = 121
        Height = 21
        Style = csDropDownList
        Items.Strings = (
      'GrayScale'
      'RGB'
      'YCbCr')
      end
      object lblJ20001OrigCap: TLabel
        Left = 16
        Top = 141
        Caption = 'Original size:'
      end
      object lblJ20001Orig: TLabel
        Left = 120
        Top = 141
        Caption = '---'
      end
      object lblJ20001CompCap: TLabel
        Left = 16
        Top = 157
        Caption = 'Compressed size:'
      end
      object lblJ20001Comp: TLabel
        Left = 120
        Top = 157
        Caption = '---'
      end
    end
  end
  object btnOK: TBitBtn
    Left = 442
    Top = 23
    Width = 87
    Height = 25
    Caption = 'OK'
    Default = True
    ModalResult = 1
  end
  object btnCancel: TBitBtn
    Left = 442
    Top = 54
    Width = 87
    Height = 25
    Caption = 'Cancel'
    Cancel = True
    ModalResult = 2
  end
  object btnPreview: TBitBtn
    Left = 442
    Top = 108
    Width = 87
    Height = 25
    Caption = 'Preview'
  end
  object btnApply: TBitBtn
    Left = 442
    Top = 138
    Width = 87
    Height = 25
    Caption = 'Apply'
  end
  object chkLockPreview: TCheckBox
    Left = 10
    Top = 405
    Width = 251
    Height = 17
    Caption = 'Lock preview'
  end
  object tmrApplyAct: TTimer
    Enabled = False
    Interval = 750
  end
end
