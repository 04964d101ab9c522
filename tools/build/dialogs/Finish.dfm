object Finish: TForm
  Left = 0
  Top = 0
  BorderStyle = bsDialog
  Caption = '$TITLE$ Setup'
  ClientHeight = 360
  ClientWidth = 497
  Color = clBtnFace
  Font.Charset = DEFAULT_CHARSET
  Font.Color = clWindowText
  Font.Height = -11
  Font.Name = 'MS Sans Serif'
  Font.Style = []
  Position = poScreenCenter
  object SidePanel: TPanel
    Left = 0
    Top = 0
    Width = 164
    Height = 313
    BevelOuter = bvNone
    Color = clNavy
    ParentBackground = False
  end
  object TitleLabel: TLabel
    Left = 180
    Top = 16
    Width = 300
    Height = 40
    AutoSize = False
    Caption = 'Completing the $TITLE$ Setup Wizard'
    WordWrap = True
  end
  object FinishLabel: TLabel
    Left = 180
    Top = 72
    Width = 300
    Height = 120
    AutoSize = False
    Caption = '$TITLE$ has been set up on your computer.$NEWLINE$$NEWLINE$Click Finish to close the wizard.'
    WordWrap = True
  end
  object BottomBevel: TBevel
    Left = 0
    Top = 313
    Width = 497
    Height = 2
    Shape = bsTopLine
  end
  object NextButton: TButton
    Left = 321
    Top = 326
    Width = 75
    Height = 23
    Caption = '&Finish'
    Default = True
    Tag = 1
  end
end
